// The window the episodes draw into, on SDL under X11 (or Wayland): the
// choice of video driver, opening and replacing the window of each episode,
// its size, its title, and the end of the program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/sdl_platform.h"
#include "platform/window_facility.h"
#include "platform/x11_host.h"

SDL_Window* sdlWindow = nullptr;
bool videoStarted = false;
WindowHost windowHost = WindowHost::Own;
bool waylandWindow = false;

namespace {

std::uint64_t foreignWindowId = 0;  // the window a host lends us, for WindowHost::Foreign
std::int32_t episodeHostWidth = 0;  // the host window's size when the episode's window was set up
std::int32_t episodeHostHeight = 0;
std::string lastError;    // why the last query or open failed
std::string windowTitle;  // the last title set; a new window starts with it
bool titleWaiting = false; // windowTitle has not reached the window yet

std::string programName()
{
    std::string name = program_invocation_short_name;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

// SDL's error, or a plain word when SDL gave none.
std::string sdlError()
{
    const char* error = SDL_GetError();
    return error != nullptr && *error != '\0' ? error : "the window system gave no reason";
}

// SDL_Init with standard error on the null device: a library that SDL
// probes (libwayland, when it finds no compositor) writes its own line
// there, and the program's one-line message is to be the only one.
int initVideoQuietly()
{
    const int savedError = dup(STDERR_FILENO);
    const int nullDevice = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedError != -1 && nullDevice != -1) {
        dup2(nullDevice, STDERR_FILENO);
    }
    const int result = SDL_Init(SDL_INIT_VIDEO);
    if (savedError != -1 && nullDevice != -1) {
        dup2(savedError, STDERR_FILENO);
    }
    if (nullDevice != -1) {
        close(nullDevice);
    }
    if (savedError != -1) {
        close(savedError);
    }
    return result;
}

// Picks the video driver from the environment: an explicit SDL_VIDEODRIVER
// wins; otherwise X11 when DISPLAY is set, Wayland when WAYLAND_DISPLAY is.
// With neither, SDL would fall back to an invisible off-screen window, and a
// driver that shows nothing is a window that cannot be opened.
bool startVideo()
{
    if (videoStarted) {
        return true;
    }
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = nullptr;
    if (windowHost != WindowHost::Own) {
        driver = "x11";  // the host's window is an X window
    } else if (chosen != nullptr && *chosen != '\0') {
        driver = chosen;
    } else if (display != nullptr && *display != '\0') {
        driver = "x11";
    } else if (wayland != nullptr && *wayland != '\0') {
        driver = "wayland";
    } else {
        lastError = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    if (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) {
        lastError = "the video driver " + std::string(driver) + " (SDL_VIDEODRIVER) shows nothing";
        return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (std::strcmp(driver, "x11") == 0) {
        // SDL's direct path to an X window, on one thread. On Wayland SDL
        // picks its own framebuffer path (without it there is no surface).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    // The window has no frame, so it needs no client-side decorations, and
    // SDL 2.26's handling of libdecor's configure events can crash.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (initVideoQuietly() != 0) {
        lastError = sdlError();
        if (std::strcmp(driver, "x11") == 0 && display != nullptr) {
            lastError = "cannot connect to the X display " + std::string(display) + " (" + lastError + ")";
        } else if (std::strcmp(driver, "wayland") == 0 && wayland != nullptr) {
            lastError = "cannot connect to the Wayland display " + std::string(wayland) + " (" + lastError + ")";
        }
        SDL_Quit();
        return false;
    }
    // The window system's own events too: a close request that reaches a
    // window just replaced is seen only there (see sdl_input.cpp).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    windowTitle = programName();
    waylandWindow = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
    videoStarted = true;
    if (windowHost != WindowHost::Own &&
        !attachHostWindow(windowHost == WindowHost::Root, foreignWindowId, lastError)) {
        SDL_Quit();
        videoStarted = false;
        return false;
    }
    return true;
}

void closeWindow()
{
    releaseFrame();
    if (sdlWindow != nullptr) {
        SDL_DestroyWindow(sdlWindow);
        sdlWindow = nullptr;
    }
}

}  // namespace

void chooseWindowHost(WindowHost host, std::uint64_t windowId)
{
    windowHost = host;
    foreignWindowId = windowId;
}

bool drawingAsGuest()
{
    return windowHost != WindowHost::Own;
}

bool windowSizeChanged()
{
    return drawingAsGuest() && (hostWidth != episodeHostWidth || hostHeight != episodeHostHeight);
}

std::string facilityError()
{
    return lastError;
}

ScreenSize queryScreenSize()
{
    if (!startVideo()) {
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
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(sdlWindow, &width, &height);
        return {true, width, height};
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) {
        lastError = sdlError();
        return {false, 0, 0};
    }
    return {true, mode.w, mode.h};
}

bool openScreen(std::int32_t width, std::int32_t height)
{
    if (!startVideo()) {
        return false;
    }
    if (sdlWindow != nullptr) {
        // What the old window shows stays until the new one covers it, and
        // its events (a close request above all) are taken while it exists.
        presentScreen(false);
        pumpEvents();
        closeWindow();
    }
    if (drawingAsGuest()) {
        // SDL takes the host's window as it is now, its size included, and
        // leaves it be when we let go of it.
        episodeHostWidth = hostWidth;
        episodeHostHeight = hostHeight;
        sdlWindow = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(hostWindowId())));
    } else {
        sdlWindow = SDL_CreateWindow(windowTitle.c_str(), 0, 0, width, height, SDL_WINDOW_BORDERLESS);
        titleWaiting = false;
    }
    if (sdlWindow == nullptr) {
        lastError = sdlError();
        return false;
    }
    if (!createFrame(width, height)) {
        lastError = sdlError();
        closeWindow();
        return false;
    }
    if (drawingAsGuest()) {
        return true;  // the host's window: its place, stacking and focus are the host's
    }
    SDL_RaiseWindow(sdlWindow);
    SDL_SetWindowInputFocus(sdlWindow);
    return true;
}

void setWindowPosition(std::int32_t x, std::int32_t y)
{
    if (sdlWindow != nullptr && !drawingAsGuest()) {
        SDL_SetWindowPosition(sdlWindow, x, y);
    }
}

// Only kept here: the presentation sends it to the window together with
// the picture it presents (see sendWaitingTitle).
void setTitle(const std::string& title)
{
    windowTitle = title;
    titleWaiting = true;
}

bool titleIsWaiting()
{
    return titleWaiting && sdlWindow != nullptr && !drawingAsGuest();
}

void sendWaitingTitle()
{
    if (titleIsWaiting()) {
        SDL_SetWindowTitle(sdlWindow, windowTitle.c_str());
        titleWaiting = false;
    }
}

void endProgram()
{
    if (drawingAsGuest() && hostWindowGone) {
        // Nothing left to draw into, and SDL's farewell to a window that has
        // gone would only raise X errors: leave at once, quietly.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    presentScreen(false);
    closeFacility();
    if (drawingAsGuest()) {
        // A host logs a guest that dies of its signal as a normal end.
        dieOfTerminationSignal();
    }
    std::exit(0);
}

void closeFacility()
{
    closeWindow();
    if (videoStarted) {
        SDL_Quit();
        videoStarted = false;
    }
}
