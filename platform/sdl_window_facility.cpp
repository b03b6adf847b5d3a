// The window facility on SDL2 under X11 (or Wayland). The program draws into
// an 8-bit palettised surface; presentation blits the changed bands of it to
// the window surface on SDL's software path.
#include "platform/window_facility.h"
#include "platform/process.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include <errno.h>  // program_invocation_short_name

namespace {

SDL_Window* window = nullptr;          // the open window, if any
SDL_Surface* frameBuffer = nullptr;    // its 8-bit palettised frame buffer
// Set by startVideo and cleared by closeFacility; it outlives single windows, so openScreen can
// replace one without restarting SDL.
bool videoStarted = false;             // SDL's video subsystem is up
std::string lastError;                 // why the last query or open failed
std::string windowTitle;               // the last title set; a new window starts with it
std::int32_t backgroundIndex = 0;      // colour of clearScreen
std::deque<std::string> keyQueue;      // keys in the order they arrived
// Nothing here sets it back to false, so once a close is requested pollKey keeps returning
// closeKey.
bool closeRequested = false;           // the window manager asked us to close

// Changed pixels since the last presentation, kept per band of rows.
constexpr int bandHeight = 16;
// One span stands for 16 whole rows: a change at columns 5 to 9 and another at 300 to 310 in the
// same band become 5 to 310.
struct DirtyBand {
    std::int32_t left;
    std::int32_t right;  // inclusive; left > right when clean
};
std::vector<DirtyBand> dirtyBands;
bool anyDirty = false;
Uint64 lastPresentTicks = 0;
Uint64 refreshIntervalTicks = 0;  // performance-counter ticks per display refresh

// A close request or a termination signal reads as this key, and it stays
// waiting once it has come, so that no poll can drop it.
const std::string closeKey("\0Q", 2);

// Cuts the name at its last dot, unless that dot comes first: "game.bin" gives "game", "a.b.c"
// gives "a.b", and ".game" stays whole.
std::string programName()
{
    std::string name = program_invocation_short_name;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

// Picks the video driver from the environment: an explicit SDL_VIDEODRIVER
// wins; otherwise X11 when DISPLAY is set, Wayland when WAYLAND_DISPLAY is.
// With neither, SDL would fall back to an invisible off-screen window.
bool startVideo()
{
    // Callers can ask for video before each query or open; after the first success this returns at
    // once.
    if (videoStarted) {
        return true;
    }
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = nullptr;
    // A variable that is set but empty counts as unset, here and in the two tests below.
    if (chosen != nullptr && *chosen != '\0') {
        driver = chosen;
    } else if (display != nullptr && *display != '\0') {
        driver = "x11";
    } else if (wayland != nullptr && *wayland != '\0') {
        driver = "wayland";
    } else {
        lastError = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    // The hints have to be in place before SDL_Init, which reads them as it starts. This one stops
    // SDL from installing its own SIGINT and SIGTERM handlers; pollKey and keyWaiting look at
    // terminationSignal instead.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Keeps the window surface in plain memory instead of behind a texture of an accelerated
    // renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        // Copied into lastError before SDL_Quit runs, so the shutdown cannot disturb the message.
        lastError = SDL_GetError();
        if (std::strcmp(driver, "x11") == 0 && display != nullptr) {
            lastError = "cannot connect to the X display " + std::string(display) + " (" + lastError + ")";
        }
        SDL_Quit();
        return false;
    }
    // Runs at each start of the video subsystem, so after closeFacility a newly opened window
    // bears the program name again until setTitle is called.
    windowTitle = programName();
    videoStarted = true;
    return true;
}

// The rows index dirtyBands without a check, so the caller clips first. Rows 15 to 16 already
// touch two bands, 0 and 1.
void markDirty(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    for (std::int32_t band = top / bandHeight; band <= bottom / bandHeight; ++band) {
        DirtyBand& b = dirtyBands[static_cast<std::size_t>(band)];
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
    }
    anyDirty = true;
}

// Relies on dirtyBands having been sized for the current frameBuffer, which openScreen does before
// it calls this.
void markAllDirty()
{
    if (frameBuffer != nullptr) {
        markDirty(0, 0, frameBuffer->w - 1, frameBuffer->h - 1);
    }
}

// Turns a key press into the text pollKey returns: one character for letters and other keys with a
// code below 128, otherwise a NUL followed by the low byte of the scancode. F1, scancode 58, thus
// gives NUL and ':'. Callers must go by the string's length, since a C string would end at the
// NUL.
std::string keyText(const SDL_Keysym& key)
{
    const SDL_Keycode sym = key.sym;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    const bool caps = (key.mod & KMOD_CAPS) != 0;
    const bool control = (key.mod & KMOD_CTRL) != 0;
    if (sym >= 'a' && sym <= 'z') {
        if (control) {
            // Control makes the ASCII control code whatever the state of Shift and Caps Lock: 'c'
            // is 0x63, and 0x63 & 0x1F is 3.
            return std::string(1, static_cast<char>(sym & 0x1F));
        }
        // Shift and Caps Lock cancel each other, so the letter is a capital only when exactly one
        // of them is on.
        return std::string(1, static_cast<char>(shift != caps ? sym - 'a' + 'A' : sym));
    }
    if (sym > 0 && sym < 128) {
        // The two tables run in parallel, and a character must stand at the same offset in both.
        // They follow the US layout: Shift with '2', at offset 1, gives '@'. Caps Lock has no
        // effect here.
        static const char unshifted[] = "1234567890-=[]\\;',./`";
        static const char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
        char c = static_cast<char>(sym);
        if (shift) {
            if (const char* at = std::strchr(unshifted, c); at != nullptr && c != '\0') {
                c = shifted[at - unshifted];
            }
        }
        return std::string(1, c);
    }
    // Every other key, modifiers included: two characters.
    return std::string{'\0', static_cast<char>(key.scancode & 0xFF)};
}

// Takes every event SDL has gathered: keys go into the queue; window events
// of earlier windows are dropped.
void pumpEvents()
{
    // No events can be polled before SDL is up; this lets the key and mouse functions be called at
    // any time.
    if (!videoStarted) {
        return;
    }
    // SDL never gives a window the id 0, so with no window open every window event fails the
    // comparison below.
    const Uint32 windowId = window != nullptr ? SDL_GetWindowID(window) : 0;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_KEYDOWN:
            // Also a key the previous episode's window took just before it
            // closed: it waits and ends the program at the next check.
            keyQueue.push_back(keyText(event.key.keysym));
            break;
        case SDL_QUIT:
            closeRequested = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.windowID != windowId) {
                break;
            }
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                closeRequested = true;
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                // The window's contents may be lost, so the whole frame is marked; it appears with
                // the next presentScreen, not here.
                markAllDirty();
            }
            break;
        default:
            break;
        }
    }
}

// Also cleans up after a half-finished openScreen, as each pointer is tested and reset. The video
// subsystem, the title and the queued keys stay for the next window.
void closeWindow()
{
    if (frameBuffer != nullptr) {
        SDL_FreeSurface(frameBuffer);
        frameBuffer = nullptr;
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    dirtyBands.clear();
    // Must go with the freed frame: presentScreen takes anyDirty as proof that there is a frame to
    // read.
    anyDirty = false;
}

// The default palette: the sixteen CGA colours, then a 6 x 6 x 6 colour cube
// and a grey ramp.
void loadDefaultPalette(SDL_Palette* palette)
{
    SDL_Color colours[256] = {};
    static const Uint8 cga[16][3] = {
        {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
    };
    for (int i = 0; i < 16; ++i) {
        colours[i] = {cga[i][0], cga[i][1], cga[i][2], 255};
    }
    // The index works like a three-digit number in base 6. For i = 47 the digits are 1, 1 and 5,
    // so entry 63 becomes (51, 51, 255).
    for (int i = 0; i < 216; ++i) {
        colours[16 + i] = {static_cast<Uint8>(i / 36 * 51), static_cast<Uint8>(i / 6 % 6 * 51),
                           static_cast<Uint8>(i % 6 * 51), 255};
    }
    // The 24 greys are 10 apart, 8 to 238, and leave out pure black and white, which the colours
    // above already hold.
    for (int i = 0; i < 24; ++i) {
        const auto grey = static_cast<Uint8>(8 + i * 10);
        colours[232 + i] = {grey, grey, grey, 255};
    }
    SDL_SetPaletteColors(palette, colours, 0, 256);
}

}  // namespace

// The arguments are ignored: this implementation draws into a window of its own, which is also why
// drawingAsGuest answers false.
void chooseWindowHost(WindowHost /*host*/, std::uint64_t /*windowId*/)
{
}

bool drawingAsGuest()
{
    return false;
}

bool windowSizeChanged()
{
    return false;
}

// The text is not cleared on success, so it is meaningful only right after a call that reported
// failure.
std::string facilityError()
{
    return lastError;
}

// With a window open this reports the window's size, otherwise the current mode of display 0. It
// starts the video subsystem if needed, and the first member is false when that or the mode query
// fails.
ScreenSize queryScreenSize()
{
    if (!startVideo()) {
        return {false, 0, 0};
    }
    if (window != nullptr) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window, &width, &height);
        return {true, width, height};
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) {
        lastError = SDL_GetError();
        return {false, 0, 0};
    }
    return {true, mode.w, mode.h};
}

// Opens a window with a fresh frame, replacing the one that is open. When a later step fails the
// old window is already gone, no window is left, and facilityError has the reason.
bool openScreen(std::int32_t width, std::int32_t height)
{
    if (!startVideo()) {
        return false;
    }
    if (window != nullptr) {
        // Shows drawing that is still pending before its window disappears; closeWindow would
        // discard it.
        presentScreen(false);
        closeWindow();
    }
    window = SDL_CreateWindow(windowTitle.c_str(), 0, 0, width, height, SDL_WINDOW_BORDERLESS);
    if (window == nullptr) {
        lastError = SDL_GetError();
        return false;
    }
    frameBuffer = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
    if (frameBuffer == nullptr || SDL_GetWindowSurface(window) == nullptr) {
        // Saved before closeWindow, whose SDL calls might replace the error text.
        lastError = SDL_GetError();
        closeWindow();
        return false;
    }
    loadDefaultPalette(frameBuffer->format->palette);
    SDL_SetSurfaceBlendMode(frameBuffer, SDL_BLENDMODE_NONE);
    // The division rounds up: 480 rows make 30 bands, 481 make 31. It has to precede markAllDirty,
    // which writes into these entries.
    dirtyBands.assign(static_cast<std::size_t>((height + bandHeight - 1) / bandHeight), DirtyBand{width, -1});
    markAllDirty();

    SDL_DisplayMode mode;
    // Without a usable rate 60 is assumed, so the divisor below is never zero.
    const int refresh = SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    refreshIntervalTicks = SDL_GetPerformanceFrequency() / static_cast<Uint64>(refresh);
    lastPresentTicks = 0;

    SDL_RaiseWindow(window);
    // readMouse and waitUntilWindowActive count the window as active only while it has the
    // keyboard focus, so the focus is requested right away.
    SDL_SetWindowInputFocus(window);
    return true;
}

void setWindowPosition(std::int32_t x, std::int32_t y)
{
    if (window != nullptr) {
        SDL_SetWindowPosition(window, x, y);
    }
}

void setColours(std::int32_t /*foreground*/, std::int32_t background)
{
    // The mask keeps the value within the 256 palette entries, so 257 selects entry 1.
    backgroundIndex = background & 0xFF;
}

void clearScreen()
{
    if (frameBuffer != nullptr) {
        SDL_FillRect(frameBuffer, nullptr, static_cast<Uint32>(backgroundIndex));
        markAllDirty();
    }
}

// Coordinates are inclusive, so left == right paints one column. Clipping comes before both the
// memory writes and markDirty, neither of which checks bounds.
void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
              std::int32_t colour)
{
    if (frameBuffer == nullptr) {
        return;
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, frameBuffer->w - 1);
    bottom = std::min(bottom, frameBuffer->h - 1);
    if (left > right || top > bottom) {
        return;
    }
    auto* pixels = static_cast<Uint8*>(frameBuffer->pixels);
    const auto index = static_cast<Uint8>(colour & 0xFF);
    const auto width = static_cast<std::size_t>(right - left + 1);
    for (std::int32_t y = top; y <= bottom; ++y) {
        // The offset is computed from pitch, the byte length of a row in memory, which SDL may pad
        // beyond the width.
        std::memset(pixels + static_cast<std::ptrdiff_t>(y) * frameBuffer->pitch + left, index, width);
    }
    markDirty(left, top, right, bottom);
}

// Besides moving the pointer it releases the grab and hides the cursor. Positions outside the
// window are pulled to its nearest edge: in a window 640 wide, x = 700 becomes 639.
void setMouse(std::int32_t x, std::int32_t y)
{
    if (window == nullptr) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_SetWindowGrab(window, SDL_FALSE);
    SDL_WarpMouseInWindow(window, std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
    SDL_ShowCursor(SDL_DISABLE);
}

// Returns when the window has both keyboard and mouse focus or when the time is up, without
// telling which. A timeout of 0 still checks once; it must not be negative, since the cast would
// make it a huge unsigned number.
void waitUntilWindowActive(std::int32_t timeoutMs)
{
    if (window == nullptr) {
        return;
    }
    const Uint32 start = SDL_GetTicks();
    for (;;) {
        // SDL updates its notion of focus only as events are processed, so the loop has to pump.
        // Keys pressed meanwhile are kept in keyQueue.
        pumpEvents();
        if (SDL_GetKeyboardFocus() == window && SDL_GetMouseFocus() == window) {
            return;
        }
        // The unsigned difference stays right even if the 32-bit tick counter wraps during the
        // wait.
        if (SDL_GetTicks() - start >= static_cast<Uint32>(timeoutMs)) {
            return;
        }
        SDL_Delay(1);
    }
}

// Gives -1 for all three members while the window lacks either focus, so a caller can tell this
// from "no button pressed", which is 0.
MouseState readMouse()
{
    pumpEvents();
    if (window == nullptr || SDL_GetKeyboardFocus() != window || SDL_GetMouseFocus() != window) {
        return {-1, -1, -1};
    }
    int x = 0;
    int y = 0;
    const Uint32 state = SDL_GetMouseState(&x, &y);
    std::int32_t buttons = 0;
    // The bits are assigned one by one because SDL numbers the middle button before the right one.
    // Left and middle together give 1 + 4 = 5.
    if ((state & SDL_BUTTON_LMASK) != 0) buttons |= 1;
    if ((state & SDL_BUTTON_RMASK) != 0) buttons |= 2;
    if ((state & SDL_BUTTON_MMASK) != 0) buttons |= 4;
    if ((state & SDL_BUTTON_X1MASK) != 0) buttons |= 8;
    if ((state & SDL_BUTTON_X2MASK) != 0) buttons |= 16;
    return {x, y, buttons};
}

void setTitle(const std::string& title)
{
    windowTitle = title;
    if (window != nullptr) {
        SDL_SetWindowTitle(window, windowTitle.c_str());
    }
}

// A close request or termination signal takes precedence over queued keys and is not consumed. An
// empty string means that no key is waiting.
std::string pollKey()
{
    pumpEvents();
    if (closeRequested || terminationSignal != 0) {
        return closeKey;
    }
    if (keyQueue.empty()) {
        return "";
    }
    std::string key = std::move(keyQueue.front());
    keyQueue.pop_front();
    return key;
}

bool keyWaiting()
{
    pumpEvents();
    // Tests the same conditions as pollKey, so true means the next pollKey returns a key.
    return closeRequested || terminationSignal != 0 || !keyQueue.empty();
}

// Passing false presents at once; passing true skips the call if less than one refresh interval
// has passed. Skipped changes stay marked for a later call.
void presentScreen(bool onlyWhenRefreshDue)
{
    if (window == nullptr || !anyDirty) {
        return;
    }
    const Uint64 now = SDL_GetPerformanceCounter();
    if (onlyWhenRefreshDue && now - lastPresentTicks < refreshIntervalTicks) {
        return;
    }
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr) {
        return;
    }
    // Runs of consecutive dirty bands go out as one rectangle each.
    SDL_Rect rects[64];
    int count = 0;
    const auto bands = static_cast<std::int32_t>(dirtyBands.size());
    for (std::int32_t band = 0; band < bands;) {
        if (dirtyBands[static_cast<std::size_t>(band)].left > dirtyBands[static_cast<std::size_t>(band)].right) {
            ++band;
            continue;
        }
        // Starts as an empty span, so the first band of the run sets both edges. Spans of 10 to 20
        // and 5 to 12 in adjoining bands go out as 5 to 20.
        std::int32_t left = frameBuffer->w;
        std::int32_t right = -1;
        const std::int32_t first = band;
        for (; band < bands && dirtyBands[static_cast<std::size_t>(band)].left <= dirtyBands[static_cast<std::size_t>(band)].right; ++band) {
            DirtyBand& b = dirtyBands[static_cast<std::size_t>(band)];
            left = std::min(left, b.left);
            right = std::max(right, b.right);
            b = DirtyBand{frameBuffer->w, -1};
        }
        const std::int32_t top = first * bandHeight;
        // Cuts the rectangle at the frame's last row when the height is no multiple of 16.
        const std::int32_t bottom = std::min(band * bandHeight, frameBuffer->h);
        SDL_Rect rect{left, top, right - left + 1, bottom - top};
        SDL_BlitSurface(frameBuffer, &rect, target, &rect);
        // The check precedes the store, so rects never overflows; the blits already made are
        // unaffected by the split update.
        if (count == 64) {  // more runs than slots: send what we have
            SDL_UpdateWindowSurfaceRects(window, rects, count);
            count = 0;
        }
        rects[count++] = rect;
    }
    if (count > 0) {
        SDL_UpdateWindowSurfaceRects(window, rects, count);
    }
    anyDirty = false;
    lastPresentTicks = now;
}

// Shows the last drawing before the window closes, and does not return.
void endProgram()
{
    presentScreen(false);
    closeFacility();
    std::exit(0);
}

// The window has to go before SDL_Quit ends the subsystem that owns it. Clearing videoStarted
// makes a second call harmless and lets startVideo begin again.
void closeFacility()
{
    closeWindow();
    if (videoStarted) {
        SDL_Quit();
        videoStarted = false;
    }
}
