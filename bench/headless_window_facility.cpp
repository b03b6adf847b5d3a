/*
 * Stands in for the window, clock and console with plain memory, so that a run needs neither a
 * display nor real waiting. openScreen sizes the pixel buffer and ties the frame to it, the fill
 * functions paint through that frame, and presentScreen drains its dirty rectangles into the
 * counters. Time for the program is clockSeconds, moved by titles and sleeps. A run leaves its
 * loop by an exception, thrown by pollKey or endProgram, which the caller has to catch.
 */
#include "headless_window_facility.h"

#include <chrono>

#include "control/run_loop.h"
#include "platform/console.h"
#include "platform/system_clock.h"
#include "platform/window_facility.h"

namespace headless {

std::int32_t displayWidth = 1920;
std::int32_t displayHeight = 1080;
double clockSeconds = 1000.0;
double secondsPerGeneration = 0.0;
std::int64_t generationLimit = 1000;
std::vector<std::uint32_t> windowPixels;
Frame frame;
std::int64_t presents = 0;
std::int64_t rectsPresented = 0;
std::int64_t pixelsPresented = 0;

namespace {

bool windowOpen = false;
std::int32_t windowWidth = 0;
std::int32_t windowHeight = 0;
std::int32_t background = 0;
std::int32_t mouseX = 0;
std::int32_t mouseY = 0;
std::vector<FrameRect> dirtyRects;
std::chrono::steady_clock::time_point lastPresent;

}  // namespace

// secondsPerGeneration and generationLimit keep their values from one run to the next; the old
// pixels also stay until openScreen clears them.
void reset(std::int32_t width, std::int32_t height, double seconds)
{
    displayWidth = width;
    displayHeight = height;
    clockSeconds = seconds;
    windowOpen = false;
    windowWidth = windowHeight = 0;
    presents = rectsPresented = pixelsPresented = 0;
}

}  // namespace headless

using namespace headless;

void chooseWindowHost(WindowHost, std::uint64_t) {}

bool drawingAsGuest()
{
    return false;
}

bool windowSizeChanged(std::int64_t, std::int64_t)
{
    return false;
}

ScreenSize queryScreenSize()
{
    // Before openScreen the answer is the desktop's size, afterwards that of the window.
    return windowOpen ? ScreenSize{true, windowWidth, windowHeight} : ScreenSize{true, displayWidth, displayHeight};
}

std::string facilityError()
{
    return "";
}

bool openScreen(std::int32_t width, std::int32_t height)
{
    windowOpen = true;
    windowWidth = width;
    windowHeight = height;
    // assign may move the buffer, so the frame is attached after it, with the new address.
    windowPixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    attachFrame(frame, windowPixels.data(), width, width, height, width, height);
    // Colours are packed as 0x00RRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
    for (std::int32_t index = 0; index < 256; ++index) {
        const PaletteColour c = defaultPaletteColour(index);
        frame.colours[static_cast<std::size_t>(index)] =
            static_cast<std::uint32_t>(c.red) << 16 | static_cast<std::uint32_t>(c.green) << 8 | c.blue;
    }
    lastPresent = {};
    return true;
}

void setWindowPosition(std::int32_t, std::int32_t) {}

void setBackgroundColour(std::int32_t colour)
{
    background = colour;
}

void clearScreen()
{
    clearFrame(frame, background);
}

void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t colour)
{
    fillFrameRect(frame, left, top, right, bottom, colour);
}

void fillCells(std::int32_t top, std::int32_t size, std::int32_t x, const CellRun* runs, std::int32_t count,
               std::int32_t liveColour, std::int32_t deadColour)
{
    fillFrameCells(frame, top, size, x, runs, count, liveColour, deadColour);
}

void setMouse(std::int32_t x, std::int32_t y)
{
    mouseX = x;
    mouseY = y;
}

void waitUntilWindowActive(std::int32_t) {}

MouseState readMouse()
{
    return {mouseX, mouseY, 0};
}

void setTitle(const std::string&)
{
    clockSeconds += secondsPerGeneration;
}

std::string pollKey()
{
    // With a limit of 1000, the first poll that sees generation 1001 throws.
    if (generation > generationLimit) {
        throw GenerationLimitReached{};
    }
    return "";
}

bool keyWaiting()
{
    return false;
}

// The episodes here have no pause to present in.
std::int32_t millisecondsToRefresh()
{
    return -1;
}

// Drains the dirty tiles as the real presentation does, at most once per
// refresh of a 60 Hz display without a pause, and counts what would go out.
void presentScreen(bool onlyWhenRefreshDue)
{
    if (!windowOpen || !frame.anyDirty) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The pace is taken from the real steady clock, not from clockSeconds. Returning before the
    // drain leaves the dirty tiles in the frame, so a later presentation picks them up.
    if (onlyWhenRefreshDue && now - lastPresent < std::chrono::microseconds(16667)) {
        return;
    }
    drainDirtyRects(frame, dirtyRects);
    ++presents;
    rectsPresented += static_cast<std::int64_t>(dirtyRects.size());
    for (const FrameRect& r : dirtyRects) {
        pixelsPresented += static_cast<std::int64_t>(r.w) * r.h;
    }
    lastPresent = now;
}

void endProgram()
{
    // Unwinds to the caller instead of ending the process, so the counters can still be read.
    throw GenerationLimitReached{};
}

void closeFacility()
{
    windowOpen = false;
}

double monotonicSeconds()
{
    return clockSeconds;
}

void sleepMilliseconds(std::int32_t milliseconds)
{
    // A sleep of 250 moves the clock by 0.25 s and returns at once; zero or less leaves it alone.
    if (milliseconds > 0) {
        clockSeconds += milliseconds / 1000.0;
    }
}

void clearConsole() {}
