/*
 * Simulates the window, mouse, keyboard, clock and console with plain variables, so a test can set
 * conditions, run the program and read what came out. Fills go through the frame painter into
 * frameBuffer and raise fillCount, while setTitle only marks a title as waiting. presentScreen
 * compares fillCount with its value at the last picture, takes the dirty rectangles and lets the
 * title through. Scheduled keys and sizes come due against clockSeconds, which sleeps and titles
 * move. The state is global and outlives a test, so reset comes first, then the test's settings,
 * then openScreen before any painting.
 */
#include "fake_window_facility.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>

#include "control/run_loop.h"
#include "platform/console.h"
#include "platform/painting/cell_layer.h"
#include "platform/system_clock.h"

namespace fake {

bool sizeQueryFails = false;
bool openFails = false;
std::int64_t displayWidth = 1920;
std::int64_t displayHeight = 1080;
bool guest = false;
bool resizeOnOpen = false;
std::int64_t resizedWidth = 0;
std::int64_t resizedHeight = 0;
bool windowOpen = false;
std::int32_t windowWidth = 0;
std::int32_t windowHeight = 0;
std::vector<std::uint32_t> frameBuffer;
Frame frame;
std::int32_t background = 0;
std::vector<std::string> calls;
std::vector<std::string> titles;
std::string windowTitle;
std::vector<ShownTitle> titlesShown;
std::int64_t refreshEvery = 1;
std::int32_t refreshMs = 0;
double refreshSeconds = 0;
std::int64_t fillCount = 0;
std::int64_t presentCount = 0;
std::int64_t rectsPresented = 0;
std::int64_t pixelsPresented = 0;
std::int64_t pollCount = 0;
std::int64_t pollLimit = 0;
std::int64_t generationLimit = 0;
MouseState mouse{0, 0, 0};
bool mouseReadFails = false;
std::int32_t parkedX = 0;
std::int32_t parkedY = 0;
double clockSeconds = 1000.25;
double secondsPerTitle = 0;
std::vector<std::int32_t> sleeps;
std::vector<ClockRead> clockReads;
std::vector<std::int64_t> titleFillCounts;

namespace {

struct ScheduledKey {
    std::int64_t poll;  // arrives before this poll, or
    double seconds;     // when the clock reaches this
    std::string text;
};
std::vector<ScheduledKey> scheduledKeys;
std::deque<std::string> keyQueue;
std::string titleSet;              // the last title set
bool titleWaiting = false;         // titleSet has not reached the window
std::int64_t refreshDueCalls = 0;  // presentScreen(true) calls so far
// So far in the past that the first picture is due at once.
double lastPresentSeconds = -1e9;  // with refreshMs: the clock at the last picture
std::int64_t fillsPresented = 0;   // fillCount at the last picture
std::chrono::steady_clock::time_point lastPresent;  // with refreshSeconds
std::vector<FrameRect> presentedRects;

struct ScheduledSize {
    double seconds;
    std::int64_t width;
    std::int64_t height;
};
std::vector<ScheduledSize> scheduledSizes;

// Sizes are applied in the order they were scheduled, so when one sleep passes several, the one
// scheduled last wins, even if its time is earlier. Only sleepMilliseconds calls this; a clock
// moved by a title takes effect on sizes at the next sleep.
void applyDueSizes()
{
    auto due = [](const ScheduledSize& s) { return s.seconds <= clockSeconds; };
    for (const ScheduledSize& s : scheduledSizes) {
        if (due(s)) {
            displayWidth = s.width;
            displayHeight = s.height;
        }
    }
    std::erase_if(scheduledSizes, due);
}

// Due keys join the queue in the order they were scheduled, not by their times. Erasing with the
// same test that queued them makes each key arrive once.
void deliverDueKeys()
{
    auto due = [](const ScheduledKey& k) { return k.poll <= pollCount || k.seconds <= clockSeconds; };
    for (const ScheduledKey& k : scheduledKeys) {
        if (due(k)) {
            keyQueue.push_back(k.text);
        }
    }
    std::erase_if(scheduledKeys, due);
}

}  // namespace

void reset()
{
    sizeQueryFails = false;
    openFails = false;
    displayWidth = 1920;
    displayHeight = 1080;
    guest = false;
    resizeOnOpen = false;
    resizedWidth = 0;
    resizedHeight = 0;
    scheduledSizes.clear();
    windowOpen = false;
    windowWidth = 0;
    windowHeight = 0;
    frameBuffer.clear();
    // The frame still points into frameBuffer, which was just emptied; attaching null leaves later
    // fills nothing to paint into.
    attachFrame(frame, nullptr, 0, 0, 0, 0, 0);
    background = 0;
    calls.clear();
    titles.clear();
    windowTitle.clear();
    titlesShown.clear();
    refreshEvery = 1;
    refreshMs = 0;
    lastPresentSeconds = -1e9;
    fillsPresented = 0;
    refreshSeconds = 0;
    titleSet.clear();
    titleWaiting = false;
    refreshDueCalls = 0;
    fillCount = 0;
    presentCount = 0;
    rectsPresented = 0;
    pixelsPresented = 0;
    pollCount = 0;
    pollLimit = 0;
    generationLimit = 0;
    mouse = {0, 0, 0};
    mouseReadFails = false;
    parkedX = 0;
    parkedY = 0;
    clockSeconds = 1000.25;
    secondsPerTitle = 0;
    sleeps.clear();
    clockReads.clear();
    titleFillCounts.clear();
    scheduledKeys.clear();
    keyQueue.clear();
}

void scheduleKeyAtPoll(std::int64_t poll, const std::string& text)
{
    // The clock never gets near 1e300, so only the poll number can make this key due.
    scheduledKeys.push_back({poll, 1e300, text});
}

void scheduleKeyAtTime(double seconds, const std::string& text)
{
    // pollCount never gets to INT64_MAX, so only the clock can make this key due.
    scheduledKeys.push_back({INT64_MAX, seconds, text});
}

void scheduleHostSize(double seconds, std::int64_t width, std::int64_t height)
{
    scheduledSizes.push_back({seconds, width, height});
}

const std::vector<std::uint32_t>& picture()
{
    bringFrameUpToDate(frame);
    return frameBuffer;
}

std::uint8_t pixel(std::int32_t x, std::int32_t y)
{
    // Rows lie end to end without padding: in a window 100 wide, pixel (5, 2) is element 205. Only
    // the whole index is checked by at(), so an x past the right edge reads from the next row.
    return static_cast<std::uint8_t>(
        picture().at(static_cast<std::size_t>(y) * static_cast<std::size_t>(windowWidth) + static_cast<std::size_t>(x)));
}

}  // namespace fake

using namespace fake;

ScreenSize queryScreenSize()
{
    calls.push_back("queryScreenSize");
    if (sizeQueryFails) {
        return {false, 0, 0};
    }
    // A guest is told the host's window size; our own window is its own size.
    if (windowOpen && !guest) {
        return {true, windowWidth, windowHeight};
    }
    return {true, displayWidth, displayHeight};
}

void chooseWindowHost(WindowHost host, std::uint64_t windowId)
{
    calls.push_back("chooseWindowHost " + std::to_string(static_cast<int>(host)) + " " + std::to_string(windowId));
    guest = host != WindowHost::Own;
}

bool drawingAsGuest()
{
    return guest;
}

bool windowSizeChanged(std::int64_t width, std::int64_t height)
{
    // A window of our own never reports a change here, even if displayWidth or displayHeight is
    // altered.
    return guest && (displayWidth != width || displayHeight != height);
}

std::string facilityError()
{
    return "fake facility failure";
}

bool openScreen(std::int32_t width, std::int32_t height)
{
    calls.push_back("openScreen " + std::to_string(width) + "x" + std::to_string(height));
    if (openFails) {
        windowOpen = false;
        return false;
    }
    // Happens once per request. The frame below still gets the size asked for, so a guest that
    // opens at 800x600 while its host becomes 640x480 then sees windowSizeChanged(800, 600) give
    // true.
    if (resizeOnOpen) {
        resizeOnOpen = false;
        displayWidth = resizedWidth;
        displayHeight = resizedHeight;
    }
    windowOpen = true;
    windowTitle = titleSet;  // a new window starts with the last title set
    titleWaiting = false;
    windowWidth = width;
    windowHeight = height;
    // Sized before attachFrame takes the pointer, since assign may move the storage.
    frameBuffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xEE);
    attachFrame(frame, frameBuffer.data(), width, width, height, width, height);
    for (std::size_t index = 0; index < frame.colours.size(); ++index) {
        frame.colours[index] = static_cast<std::uint32_t>(index);  // a pixel holds its palette index
    }
    lastPresent = {};
    return true;
}

void setWindowPosition(std::int32_t x, std::int32_t y)
{
    calls.push_back("setWindowPosition " + std::to_string(x) + " " + std::to_string(y));
}

void setBackgroundColour(std::int32_t colour)
{
    calls.push_back("setBackgroundColour " + std::to_string(colour));
    background = colour;
}

void clearScreen()
{
    calls.push_back("clearScreen");
    // A clear does not raise fillCount, so on its own it gives presentScreen nothing to show; a
    // fill or a title has to follow.
    clearFrame(frame, background);
}

void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
              std::int32_t colour)
{
    // Counted even with no window open or when the rectangle lies outside the frame, so the count
    // is of requests, not of painted pixels.
    ++fillCount;
    if (windowOpen) {
        fillFrameRect(frame, left, top, right, bottom, colour);
    }
}

// As a fillRect per cell: the frame, the fill count and the titles' fill
// counts come out the same.
void fillCells(std::int32_t top, std::int32_t size, std::int32_t x, const CellRun* runs, std::int32_t count,
               std::int32_t liveColour, std::int32_t deadColour)
{
    for (std::int32_t r = 0; r < count; ++r) {
        fillCount += runs[r].count;
    }
    if (windowOpen) {
        fillFrameCells(frame, top, size, x, runs, count, liveColour, deadColour);
    }
}

void fillCellBits(std::int32_t top, std::int32_t size, std::int32_t x, const ChangedRow& changes,
                  std::int32_t liveColour, std::int32_t deadColour)
{
    for (std::int32_t q = changes.first; q < changes.end; ++q) {
        // The bits counted without a library call (no popcount instruction in the baseline).
        std::uint64_t x = changes.changed[q];
        // Each pair of bits becomes its own count, then fours, then bytes. For 1011 this line
        // gives 01 10 (1 and 2), and the next adds them to 0011, which is 3. This x hides the
        // parameter x, which the painting call after the loop uses.
        x -= (x >> 1) & 0x5555555555555555u;
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        // The multiplication adds the eight byte counts into the top byte; their sum is at most
        // 64, so it cannot overflow that byte.
        fillCount += static_cast<std::int64_t>((x * 0x0101010101010101u) >> 56);
    }
    if (windowOpen) {
        fillFrameCellBits(frame, top, size, x, changes, liveColour, deadColour);
    }
}

void setMouse(std::int32_t x, std::int32_t y)
{
    calls.push_back("setMouse " + std::to_string(x) + " " + std::to_string(y));
    // std::clamp needs its lower bound no higher than its upper one, so the window must be at
    // least one pixel each way. In a window 100 wide, x = 150 parks at 99.
    parkedX = std::clamp(x, 0, windowWidth - 1);
    parkedY = std::clamp(y, 0, windowHeight - 1);
    mouse.x = parkedX;
    mouse.y = parkedY;
}

void waitUntilWindowActive(std::int32_t timeoutMs)
{
    calls.push_back("waitUntilWindowActive " + std::to_string(timeoutMs));
}

MouseState readMouse()
{
    calls.push_back("readMouse");
    if (mouseReadFails) {
        return {-1, -1, -1};
    }
    return mouse;
}

void setTitle(const std::string& title)
{
    // The clock moves before anything is recorded, so a reading taken after this call includes the
    // title's time. titles and titleFillCounts grow together and share their indices.
    clockSeconds += secondsPerTitle;
    titles.push_back(title);
    titleFillCounts.push_back(fillCount);
    titleSet = title;
    titleWaiting = true;
}

std::string pollKey()
{
    // Checked before counting: with pollLimit 5, five polls succeed and the sixth throws, leaving
    // pollCount at 5 and queued keys in place. Polls during generation generationLimit itself
    // still succeed.
    if ((pollLimit > 0 && pollCount >= pollLimit) || (generationLimit > 0 && generation > generationLimit)) {
        throw PollLimitReached{};
    }
    // Counted before delivery, so a key scheduled for poll 1 is returned by the first call.
    ++pollCount;
    deliverDueKeys();
    if (keyQueue.empty()) {
        return "";
    }
    std::string key = keyQueue.front();
    keyQueue.pop_front();
    return key;
}

bool keyWaiting()
{
    // Leaves pollCount alone, so asking never brings a key scheduled by poll number closer, and no
    // limit applies.
    deliverDueKeys();
    return !keyQueue.empty();
}

// As the real one: the title goes out with the picture, and the frame's
// dirty rectangles are taken; a call between refreshes (refreshMs of the
// fake clock, refreshEvery calls, or refreshSeconds of real time) leaves all
// of it waiting. Nothing goes out when no fill and no title came since the
// last picture.
void presentScreen(bool onlyWhenRefreshDue)
{
    if (!windowOpen) {
        return;
    }
    if (!titleWaiting && fillCount == fillsPresented) {
        return;  // nothing waits
    }
    const auto now = std::chrono::steady_clock::now();
    if (refreshMs > 0) {
        // With a window open and something waiting, the answer here is 0 or more, so nonzero means
        // the refresh is still ahead. A forced call skips this test but still restarts the
        // interval below.
        if (onlyWhenRefreshDue && millisecondsToRefresh() != 0) {
            return;
        }
        lastPresentSeconds = clockSeconds;
    } else if (onlyWhenRefreshDue && (refreshSeconds > 0 ? now - lastPresent < std::chrono::duration<double>(refreshSeconds)
                                                         : refreshDueCalls++ % refreshEvery != 0)) {
        // Counting by refreshEvery starts at zero: with 3, the first, fourth and seventh such
        // calls present. Forced calls and calls with nothing waiting do not advance that count.
        return;
    }
    lastPresent = now;
    fillsPresented = fillCount;
    ++presentCount;
    drainDirtyRects(frame, presentedRects);
    bringRectsUpToDate(frame, presentedRects);  // as a put of the rectangles reads them
    deferCellPixels(frame, false);
    rectsPresented += static_cast<std::int64_t>(presentedRects.size());
    for (const FrameRect& r : presentedRects) {
        // Widened before multiplying, so a large rectangle's area does not overflow 32 bits.
        pixelsPresented += static_cast<std::int64_t>(r.w) * r.h;
    }
    if (titleWaiting && !guest) {
        windowTitle = titleSet;
        titlesShown.push_back({titleSet, generation});
        titleWaiting = false;
    }
}

// Gives -1 when there is nothing to wait for, 0 when a picture is due, else whole milliseconds
// rounded up, so that sleeping that long reaches the refresh.
std::int32_t millisecondsToRefresh()
{
    if (refreshMs <= 0 || !windowOpen || (!titleWaiting && fillCount == fillsPresented)) {
        return -1;
    }
    const double due = lastPresentSeconds + refreshMs / 1000.0 - clockSeconds;
    // The small margins absorb floating-point error, which could otherwise turn 6 ms into 7 or
    // leave a sliver after an exact sleep. With refreshMs 16, a picture at 1000.25 and the clock
    // at 1000.26, the result is 6.
    return due <= 1e-9 ? 0 : static_cast<std::int32_t>(std::ceil(due * 1000 - 1e-6));
}

void endProgram()
{
    // Forced, so fills and a title held back for a refresh are presented before the exception ends
    // the run.
    presentScreen(false);
    calls.push_back("endProgram");
    throw ProgramEnded{};
}

void closeFacility()
{
    calls.push_back("closeFacility");
    // The frame and its buffer stay, so a test can still read picture() and pixel() after closing.
    windowOpen = false;
}

double monotonicSeconds()
{
    clockReads.push_back({titles.size(), fillCount});
    return clockSeconds;
}

void sleepMilliseconds(std::int32_t milliseconds)
{
    // A sleep of zero or less is neither recorded nor able to move the clock. Sizes are applied
    // after the move, so one due exactly at the wake-up time is already in place.
    if (milliseconds > 0) {
        sleeps.push_back(milliseconds);
        clockSeconds += milliseconds / 1000.0;
        applyDueSizes();
    }
}

void clearConsole()
{
    calls.push_back("clearConsole");
}
