// The window the episodes draw into, on SDL under X11 (or Wayland): the
// choice of video driver, opening and replacing the window of each episode,
// its size, its title, and the end of the program.
//
// Our own window on X11 is what X screen lockers make: an override-redirect
// window over the whole root window (every monitor), which no window manager
// places, tiles, frames, stacks below its panels or lists as a task. Nobody
// hands such a window the keyboard, so it takes the focus itself once it is
// viewable, and grabs the keyboard, so that the window manager's own hot
// keys come to us as keys too. On Wayland it is a full-screen toplevel: the
// compositor gives it a whole output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <unistd.h>

#include <SDL_syswm.h>
#include <X11/extensions/Xrandr.h>

#include "platform/pure/quoting.h"
#include "platform/process.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/pure/video_choice.h"
#include "platform/wayland/wayland_probe.h"
#include "platform/window_facility.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_host.h"

SDL_Window* sdlWindow = nullptr;
bool videoStarted = false;
WindowHost windowHost = WindowHost::Own;
bool waylandWindow = false;
unsigned long episodeXWindow = 0;
bool xwaylandServer = false;

namespace {

std::uint64_t foreignWindowId = 0;  // the window a host lends us, for WindowHost::Foreign
std::string lastError;    // why the last query or open failed
std::string windowTitle;  // the last title set; a new window starts with it
bool titleWaiting = false; // windowTitle has not reached the window yet
std::int32_t desktopWidth = 0;   // our own window's size: the root window's (X11), the output's (Wayland)
std::int32_t desktopHeight = 0;  // at the latest size query
std::int32_t frameWidth = 0;     // the episode's frame in our own window, while one is open
std::int32_t frameHeight = 0;

std::string programName()
{
    std::string name = program_invocation_short_name;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

// SDL's error, or a plain word when SDL gave none. Quoted as a whole: SDL
// puts values from outside into it (the name of a video driver).
std::string sdlError()
{
    constexpr std::size_t longestSdlError = 120;
    const char* error = SDL_GetError();
    return error != nullptr && *error != '\0' ? quotedForMessage(error, longestSdlError)
                                               : "the window system gave no reason";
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

// Starts SDL's video on the driver; false, with the reason in lastError.
bool startDriver(const char* driver)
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

// Starts SDL's video on the driver chosen from the environment (see
// video_choice.h), first giving the process a session bus address that
// keeps libdbus from starting a bus of its own for SDL.
bool startVideo()
{
    if (videoStarted) {
        return true;
    }
    const DriverChoice choice = chooseVideoDriver(windowHost != WindowHost::Own, std::getenv("SDL_VIDEODRIVER"),
                                                  std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (choice.driver.empty()) {
        lastError = choice.error;
        return false;
    }
    if (const char* address = sessionBusAddressToSet(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }
    bool started = startDriver(choice.driver.c_str());
    if (!started && choice.x11Fallback) {
        // A compositor that has gone leaves WAYLAND_DISPLAY behind, and one
        // may offer no seat; the X display may still be there.
        started = startDriver("x11");
    }
    if (!started) {
        return false;
    }
    // The window system's own events too: a close request that reaches a
    // window just replaced is seen only there (see sdl_input.cpp).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    windowTitle = programName();
    waylandWindow = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
    videoStarted = true;
    if (windowHost != WindowHost::Own) {
        // A drop target would be a property written on the host's window.
        SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
        SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    }
    return true;
}

}  // namespace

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

namespace {

// Whether the X server is Xwayland: a later one says so by an extension,
// Debian 12's (22.1) only by the names of its RandR outputs.
bool isXwayland(Display* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error)) {
        return true;
    }
    if (!XQueryExtension(display, "RANDR", &opcode, &event, &error)) {
        return false;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) {
        return false;
    }
    bool found = false;
    for (int i = 0; i < resources->noutput && !found; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (output != nullptr) {
            found = output->name != nullptr && std::strncmp(output->name, "XWAYLAND", 8) == 0;
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(resources);
    return found;
}

// The root window's size: the whole X desktop, every monitor. With no
// window open SDL lends no connection, so a short one of our own asks.
bool queryRootSize(std::int32_t& width, std::int32_t& height)
{
    Display* display = nullptr;
    Window xWindow = 0;
    const bool own = !x11WindowOf(sdlWindow, display, xWindow);
    if (own) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            lastError = "cannot connect to the X display to learn its size";
            return false;
        }
    }
    XWindowAttributes attributes;
    const bool ok = XGetWindowAttributes(display, DefaultRootWindow(display), &attributes) != 0;
    if (sdlWindow == nullptr) {
        xwaylandServer = isXwayland(display);  // before the first window
    }
    if (own) {
        XCloseDisplay(display);
    }
    if (!ok) {
        lastError = "the X display gave no size of its root window";
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

void closeWindow()
{
    releaseFrame();
    episodeXWindow = 0;
    if (sdlWindow != nullptr) {
        SDL_DestroyWindow(sdlWindow);
        sdlWindow = nullptr;
    }
}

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

}  // namespace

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

bool windowSizeChanged(std::int64_t width, std::int64_t height)
{
    return drawingAsGuest() && (hostWidth != width || hostHeight != height);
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
        if (!queryRootSize(desktopWidth, desktopHeight)) {
            return {false, 0, 0};
        }
        return {true, desktopWidth, desktopHeight};
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) {
        lastError = sdlError();
        return {false, 0, 0};
    }
    desktopWidth = mode.w;
    desktopHeight = mode.h;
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
        return openHostWindow(width, height);
    }
    // The whole desktop; the episode's frame of whole cells is its
    // top-left part, and the rest stays black.
    const int windowWidth = ownWindowEdge(desktopWidth, width);
    const int windowHeight = ownWindowEdge(desktopHeight, height);
    const Uint32 kind = waylandWindow ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_BORDERLESS;
    sdlWindow = SDL_CreateWindow(windowTitle.c_str(), 0, 0, windowWidth, windowHeight, kind);
    frameWidth = width;
    frameHeight = height;
    titleWaiting = false;
    if (sdlWindow == nullptr) {
        lastError = sdlError();
        return false;
    }
    if (!createFrame(width, height)) {
        lastError = sdlError();
        closeWindow();
        return false;
    }
    Display* display = nullptr;
    Window xWindow = 0;
    if (x11WindowOf(sdlWindow, display, xWindow)) {
        episodeXWindow = xWindow;
    }
    takeKeyboardFocus();
    noteActiveWindowAtOpen();
    return true;
}

bool takeKeyboardFocus()
{
    Display* display = nullptr;
    Window xWindow = 0;
    if (!x11WindowOf(sdlWindow, display, xWindow)) {
        return false;  // Wayland: the compositor hands a full-screen window the keyboard
    }
    // Asking for the focus of a window that is not viewable is an error;
    // SDL's window is mapped when it is made, but one under a window
    // manager that reparents may not yet be viewable.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, xWindow, &attributes) == 0 || attributes.map_state != IsViewable) {
        return false;
    }
    const std::uint64_t errorsBefore = xErrorCount;
    XSetInputFocus(display, xWindow, RevertToParent, CurrentTime);
    XGrabKeyboard(display, xWindow, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(display, False);
    return xErrorCount == errorsBefore;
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

const std::string& takeWaitingTitle()
{
    titleWaiting = false;
    return windowTitle;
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
