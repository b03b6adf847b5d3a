// SDL's video: the choice of the driver, its start (and the connection to a
// host's window before it), and its end with the program's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/rules/quoting.h"
#include "platform/rules/video_choice.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/wayland/wayland_probe.h"
#include "platform/window_facility.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_host.h"
#include "platform/x11/x11_screen.h"

bool videoStarted = false;
WindowHost windowHost = WindowHost::Own;
bool waylandWindow = false;

namespace {

std::uint64_t foreignWindowId = 0;  // the window a host lends us, for WindowHost::Foreign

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

// Starts SDL's video on the driver; false, with the reason in lastError.
bool startDriver(const char* driver, std::string& lastError)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const bool x11 = std::strcmp(driver, "x11") == 0;
    if (x11) {
        // SDL's direct path to an X window, on one thread. On Wayland SDL
        // picks its own framebuffer path (without it there is no surface).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, windowHost == WindowHost::Own ? "1" : "0");
        installXErrorHandler();
    }
    // The window has no frame, so it needs no client-side decorations, and
    // SDL 2.26's handling of libdecor's configure events can crash.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (std::strcmp(driver, "wayland") == 0 && probeWaylandSeat(lastError) == SeatAnswer::Missing) {
        return false;  // SDL's start would crash
    }
    // Our own connection to the host's window comes first (see x11_host.h).
    if (windowHost != WindowHost::Own &&
        !attachHostWindow(windowHost == WindowHost::Root, foreignWindowId, lastError)) {
        return false;
    }
    if (windowHost == WindowHost::Own && x11) {
        // SDL prefers a DirectColor visual, whose colour map it fills with a
        // ramp that is not the identity at 16 bits (black shows as #080008);
        // the screen's default visual shows each pixel as the colour it is.
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, defaultVisualId().c_str());
        // SDL 2.26 lists the outputs of every screen of the display as its
        // displays, each screen's at 0,0, and puts a window at 0,0 on the
        // first screen's whatever DISPLAY says (where the visual above does
        // not exist: a crash). Without RandR it knows DISPLAY's screen alone.
        if (displayScreenNumber() != 0) {
            SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
        }
    }
    if (initVideoQuietly() == 0) {
        return true;
    }
    lastError = sdlError();
    // SDL's X11 driver needs a few descriptors of its own (its connections)
    // beside the two that initVideoQuietly holds, and says only that the
    // driver is not available when it gets none.
    constexpr int descriptorsForSdl = 6;
    if (const std::string shortage = descriptorShortage(descriptorsForSdl); !shortage.empty()) {
        lastError = shortage;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x11 && display != nullptr) {
        lastError = "cannot connect to the X display " + quotedForMessage(display) + " (" + lastError + ")";
    } else if (std::strcmp(driver, "wayland") == 0 && wayland != nullptr) {
        lastError = "cannot connect to the Wayland display " + quotedForMessage(wayland) + " (" + lastError + ")";
    }
    SDL_Quit();
    return false;
}

}  // namespace

// SDL's error, or a plain word when SDL gave none. Quoted as a whole: SDL
// puts values from outside into it (the name of a video driver).
std::string sdlError()
{
    constexpr std::size_t longestSdlError = 120;
    const char* error = SDL_GetError();
    return error != nullptr && *error != '\0' ? quotedForMessage(error, longestSdlError)
                                               : "the window system gave no reason";
}

// Starts SDL's video on the driver chosen from the environment (see
// video_choice.h), first giving the process a session bus address that
// keeps libdbus from starting a bus of its own for SDL.
bool startVideo(std::string& lastError)
{
    if (videoStarted) {
        return true;
    }
    takeOutputFromEnvironment();
    const DriverChoice choice = chooseVideoDriver(windowHost != WindowHost::Own, std::getenv("SDL_VIDEODRIVER"),
                                                  std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (choice.driver.empty()) {
        lastError = choice.error;
        return false;
    }
    if (const char* address = sessionBusAddressToSet(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }
    bool started = startDriver(choice.driver.c_str(), lastError);
    if (!started && choice.x11Fallback) {
        // A compositor that has gone leaves WAYLAND_DISPLAY behind, and one
        // may offer no seat; the X display may still be there.
        started = startDriver("x11", lastError);
    }
    if (!started) {
        return false;
    }
    // The window system's own events too: a close request that reaches a
    // window just replaced is seen only there (see sdl_input.cpp).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    waylandWindow = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
    videoStarted = true;
    if (windowHost != WindowHost::Own) {
        // A drop target would be a property written on the host's window.
        SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
        SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    }
    return true;
}

void chooseWindowHost(WindowHost host, std::uint64_t windowId)
{
    windowHost = host;
    foreignWindowId = windowId;
    if (drawingAsGuest()) {
        // A guest leaves nothing for the host to clean up: its connections
        // close with the process, and the host's window is as it found it.
        endOnSignalAtOnce();
    }
}

bool drawingAsGuest()
{
    return windowHost != WindowHost::Own;
}

void endProgram()
{
    if (drawingAsGuest() && hostWindowGone) {
        // Nothing left to draw into, and SDL's farewell to a window that has
        // gone would only raise X errors: leave at once, quietly.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    if (!drawingAsGuest()) {
        // Our own window goes with the connection: the X server (or the
        // compositor) takes a closed client's windows, grabs and shared
        // frame away at once. A last picture and an orderly farewell would
        // only keep the user waiting, on a large screen for a quarter of a
        // second (the detach waits for the server, and a frame of 512 MB
        // takes long to give back). The processes for other outputs go first.
        endOutputProcesses();
        std::fflush(nullptr);
        std::exit(0);
    }
    presentScreen(false);
    closeFacility();
    // A host logs a guest that dies of its signal as a normal end.
    dieOfTerminationSignal();
    std::exit(0);
}

void closeFacility()
{
    endOutputProcesses();
    closeWindow();
    if (videoStarted) {
        SDL_Quit();
        videoStarted = false;
    }
}
