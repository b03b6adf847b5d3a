// The window the episodes draw into, on SDL under X11 (or Wayland): opening
// and replacing the window of each episode (our own, or a host's that a
// guest takes), or keeping our own for the next one, and its size.
//
// Our own window on X11 is what X screen lockers make: an override-redirect
// window over the whole root window (every monitor), which no window manager
// places, tiles, frames, stacks below its panels or lists as a task. Nobody
// hands such a window the keyboard: it takes the focus and grabs the
// keyboard and the pointer itself (platform/x11/x11_input.h), and it grows
// with the root window (x11_screen.h). On Wayland it is a full-screen
// toplevel: the compositor gives it a whole output, and a process of its own
// covers each further output (sdl_wayland_outputs.cpp). Under Xwayland it is a
// borderless full-screen window that the window manager manages and
// activates: the compositor hands the keyboard only to such a window.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/rules/video_choice.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/window_facility.h"
#include "platform/x11/x11_activation.h"
#include "platform/x11/x11_host.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen.h"

SDL_Window* sdlWindow = nullptr;
unsigned long episodeXWindow = 0;

namespace {

std::string lastError;    // why the last query or open failed
std::int32_t desktopWidth = 0;   // our own window's size: the root window's (X11), the output's (Wayland)
std::int32_t desktopHeight = 0;  // at the latest size query
std::int32_t frameWidth = 0;     // the episode's frame in our own window, while one is open
std::int32_t frameHeight = 0;

}  // namespace

void closeWindow()
{
    releaseFrame();
    endWindowInput();
    episodeXWindow = 0;
    if (sdlWindow != nullptr) {
        SDL_DestroyWindow(sdlWindow);
        sdlWindow = nullptr;
    }
}

namespace {

// SDL's window frame holds at most 2^31 - 1 bytes, 4 a pixel.
constexpr std::int64_t largestHostWindowPixels = (std::int64_t{1} << 29) - 1;

// Lets SDL take the host's window as it is now, its size included (SDL
// leaves the window be when we let go of it). The host may take the window
// away at any moment, also while SDL takes it (SDL then reads a size it
// never got); a window that has gone ends the program quietly.
bool openHostWindow(std::int32_t width, std::int32_t height)
{
    sdlWindow = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(hostWindowId())));
    if (!queryHostWindowSize()) {
        endProgram();
    }
    if (sdlWindow == nullptr) {
        lastError = sdlError();
        return false;
    }
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GetWindowSize(sdlWindow, &windowWidth, &windowHeight);
    if (std::int64_t{windowWidth} * windowHeight > largestHostWindowPixels) {
        lastError = "the host's window of " + std::to_string(windowWidth) + " x " + std::to_string(windowHeight) +
                    " pixels is too large: a guest draws into windows of fewer than 2^29 pixels, such as 23170 x 23170";
        closeWindow();
        return false;
    }
    if (!createFrame(width, height)) {
        lastError = sdlError();
        closeWindow();
        if (!queryHostWindowSize()) {
            endProgram();
        }
        return false;
    }
    return true;  // the host's window: its place, stacking and focus are the host's
}

// On Wayland, and under Xwayland, the compositor takes its time to show a
// new full-screen window (under Xwayland the window manager maps and
// activates it first), and the desktop would show between the episodes:
// the window stays from one episode to the next while its output keeps its
// size. A plain X server shows our override-redirect window at once, and a
// new one each episode takes the keyboard and the pointer anew.
bool keepsItsWindow()
{
    if (drawingAsGuest() || !(waylandWindow || xwaylandServer)) {
        return false;
    }
    SDL_DisplayMode mode;
    if (waylandOutputIndex >= SDL_GetNumVideoDisplays() || SDL_GetCurrentDisplayMode(waylandOutputIndex, &mode) != 0) {
        return false;  // a new window finds out what has become of the output
    }
    if (mode.w != desktopWidth || mode.h != desktopHeight) {
        desktopWidth = mode.w;
        desktopHeight = mode.h;
        return false;
    }
    return true;
}

// The episode's frame, width x height, in sdlWindow; when it cannot be
// made, the window goes too and lastError says why.
bool makeEpisodeFrame(std::int32_t width, std::int32_t height)
{
    frameWidth = width;
    frameHeight = height;
    if (!createFrame(width, height)) {
        lastError = sdlError();
        closeWindow();
        return false;
    }
    return true;
}

// The next episode's frame in the window that stays, as a new window would
// have it: the last title set, black (the episode's clearScreen), and the
// window manager asked again for the activation that the wait for it
// expects (see waitUntilWindowActive). Its id, X window and input stay.
bool openKeptWindow(std::int32_t width, std::int32_t height)
{
    releaseFrame();
    SDL_SetWindowTitle(sdlWindow, titleOfNewWindow().c_str());
    if (!makeEpisodeFrame(width, height)) {
        return false;
    }
    Display* display = nullptr;
    Window xWindow = 0;
    if (xwaylandServer && x11WindowOf(sdlWindow, display, xWindow)) {
        askToBeActivated(display, xWindow);
    }
    return true;
}

}  // namespace

bool windowSizeChanged(std::int64_t width, std::int64_t height)
{
    return drawingAsGuest() && (hostWidth != width || hostHeight != height);
}

bool x11WindowOf(SDL_Window* window, Display*& display, Window& xWindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    display = info.info.x11.display;
    xWindow = info.info.x11.window;
    return true;
}

std::string facilityError()
{
    return lastError;
}

ScreenSize queryScreenSize()
{
    if (!startVideo(lastError)) {
        return {false, 0, 0};
    }
    if (drawingAsGuest()) {
        // The host decides the size, and may change it at any time. A host
        // that has taken its window away has ended the show.
        if (!queryHostWindowSize()) {
            endProgram();
        }
        return {true, hostWidth, hostHeight};
    }
    if (sdlWindow != nullptr) {
        // Our window covers the whole desktop, but the picture keeps its
        // rule: the next episode's grid is built from the last one's frame,
        // so it never grows and shrinks when a new cell size does not divide
        // it. A compositor may have given a full-screen window less.
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(sdlWindow, &width, &height);
        return {true, std::min(frameWidth, width), std::min(frameHeight, height)};
    }
    if (!waylandWindow) {
        if (!queryRootSize(desktopWidth, desktopHeight, lastError)) {
            return {false, 0, 0};
        }
        if (!xwaylandServer) {
            return {true, desktopWidth, desktopHeight};
        }
        // Under Xwayland the window is a full-screen one, on one output.
    }
    SDL_DisplayMode mode;
    if (waylandOutputIndex >= SDL_GetNumVideoDisplays()) {
        lastError = "the Wayland output " + std::to_string(waylandOutputIndex) + " has gone";
        return {false, 0, 0};
    }
    if (SDL_GetCurrentDisplayMode(waylandOutputIndex, &mode) != 0) {
        lastError = sdlError();
        return {false, 0, 0};
    }
    desktopWidth = mode.w;
    desktopHeight = mode.h;
    return {true, mode.w, mode.h};
}

bool openScreen(std::int32_t width, std::int32_t height)
{
    if (!startVideo(lastError)) {
        return false;
    }
    if (sdlWindow != nullptr) {
        // What the old window shows stays until the new one covers it, and
        // its events (a close request above all) are taken while it exists.
        presentScreen(false);
        pumpEvents();
        if (keepsItsWindow()) {
            return openKeptWindow(width, height);
        }
        closeWindow();
    }
    if (drawingAsGuest()) {
        return openHostWindow(width, height);
    }
    // The whole desktop; the episode's frame of whole cells is its
    // top-left part, and the rest stays black.
    const int windowWidth = ownWindowEdge(desktopWidth, width);
    const int windowHeight = ownWindowEdge(desktopHeight, height);
    // On Wayland, and under Xwayland, a full-screen window: the compositor
    // gives the keyboard only to a window it manages (see the top).
    const bool fullScreen = waylandWindow || xwaylandServer;
    if (!waylandWindow) {
        SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, xwaylandServer ? "0" : "1");
    }
    // Borderless also when full-screen: a window manager would otherwise
    // frame it first, and move it under the pointer as it takes the frame
    // away again.
    const Uint32 kind = (fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) | SDL_WINDOW_BORDERLESS;
    // On Wayland the output is the one of this process (one per output).
    const int place = fullScreen ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(waylandOutputIndex)) : 0;
    sdlWindow = SDL_CreateWindow(titleOfNewWindow().c_str(), place, place, windowWidth, windowHeight, kind);
    if (sdlWindow == nullptr) {
        lastError = sdlError();
        return false;
    }
    if (!makeEpisodeFrame(width, height)) {
        return false;
    }
    // On Wayland the compositor hands a full-screen window the keyboard.
    Display* display = nullptr;
    Window xWindow = 0;
    if (x11WindowOf(sdlWindow, display, xWindow)) {
        episodeXWindow = xWindow;
        if (xwaylandServer) {
            // Only the window manager's choice gets the keyboard there (see
            // x11_activation.h); a focus and grabs of our own would keep the
            // window from ever being chosen.
            askToBeActivated(display, xWindow);
        } else {
            startWindowInput(display, xWindow);
        }
    }
    return true;
}

void followRootWindow()
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (drawingAsGuest() || waylandWindow || xwaylandServer || !rootWindowGrew(width, height)) {
        return;
    }
    // The next episode's window covers it all too; its grid stays the
    // last one's (see queryScreenSize).
    desktopWidth = width;
    desktopHeight = height;
    if (sdlWindow != nullptr) {
        SDL_SetWindowSize(sdlWindow, ownWindowEdge(width, frameWidth), ownWindowEdge(height, frameHeight));
        markAllDirty();
    }
}

void setWindowPosition(std::int32_t x, std::int32_t y)
{
    if (sdlWindow != nullptr && !drawingAsGuest()) {
        SDL_SetWindowPosition(sdlWindow, x, y);
    }
}

