// The event pump, the key polls, the pointer and the keyboard focus on SDL.
// SDL gathers the window system's events as they come; each pump takes them
// all as one batch, translates keys, focus gains and close requests for the
// key queue's rules (key_input.h), and notes exposes for the presentation.
//
// As a guest in a host's window the host owns the input: no key, button,
// pointer movement or focus change means anything, the pointer is never
// touched, and a key poll gives only the end of the program, when a
// termination signal came or the host's window has gone.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include "platform/pure/key_input.h"
#include "platform/process.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/window_facility.h"
#include "platform/x11/x11_host.h"

namespace {

std::vector<InputEvent> inputBatch;  // pump scratch: the events of one pump that the key queue takes

Atom wmProtocols = None;   // the X atoms of a window manager's close request, once looked up
Atom wmDeleteWindow = None;
Atom netActiveWindow = None;  // the root window's properties naming the managed windows, once looked up
Atom netClientList = None;
unsigned long activeWindowAtOpen = 0;  // the window manager's active window when the episode's window opened
bool otherWindowActivated = false;     // the window manager has made another window active since

// One window id of a property of the root window: the first when `only`
// is 0, else whether `only` is among them (then `only`, or 0).
unsigned long rootWindowProperty(Display* display, Atom property, unsigned long only)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    unsigned long found = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
        for (unsigned long i = 0; i < count && found == 0; ++i) {
            if (only == 0 || windows[i] == only) {
                found = windows[i];
            }
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

// The window manager's active window (_NET_ACTIVE_WINDOW) when it is one of
// the windows it manages (_NET_CLIENT_LIST), else 0: some managers name a
// window of their own, or none, once our window has the focus.
unsigned long activeManagedWindow(Display* display)
{
    if (netActiveWindow == None) {
        netActiveWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        netClientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    }
    const unsigned long active = rootWindowProperty(display, netActiveWindow, 0);
    return active != 0 && rootWindowProperty(display, netClientList, active) == active ? active : 0;
}

// Another window made active by the window manager (xdotool windowactivate,
// a program raising its window) takes the focus from ours. Our window is
// not one the manager handles, and a manager that gives the X focus with
// the time of its last event (i3, awesome) finds X refusing it, as our
// window took the focus later: the activation then shows only in the
// manager's _NET_ACTIVE_WINDOW, which counts as the loss of the focus.
void noteActiveWindowChange(const XPropertyEvent& property)
{
    if (episodeXWindow == 0 || property.atom != netActiveWindow || netActiveWindow == None ||
        property.window != DefaultRootWindow(property.display)) {
        return;
    }
    const unsigned long active = activeManagedWindow(property.display);
    if (active != 0 && active != activeWindowAtOpen && active != episodeXWindow) {
        otherWindowActivated = true;
    }
}

KeyEvent keyOf(const SDL_KeyboardEvent& key)
{
    return {key.keysym.sym, key.keysym.scancode, key.keysym.mod};
}

// A window manager's close request as X delivered it. SDL reports it as a
// window event only while the window still exists; one that was on its way
// as the episode's window was replaced would be dropped. SDL hands us every
// X event it reads, our windows' past ones too.
//
// Another client destroying the episode's window ends the program as a
// close request does: nothing is left to show the episode. (Our own windows'
// ends, which come after their replacement, name other windows.)
bool isCloseRequest(const SDL_SysWMmsg& message)
{
    if (message.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    if (message.msg.x11.event.type == PropertyNotify) {
        noteActiveWindowChange(message.msg.x11.event.xproperty);
        return false;
    }
    if (message.msg.x11.event.type == DestroyNotify) {
        return episodeXWindow != 0 && message.msg.x11.event.xdestroywindow.window == episodeXWindow;
    }
    if (message.msg.x11.event.type != ClientMessage) {
        return false;
    }
    const XClientMessageEvent& client = message.msg.x11.event.xclient;
    if (wmProtocols == None) {
        wmProtocols = XInternAtom(client.display, "WM_PROTOCOLS", False);
        wmDeleteWindow = XInternAtom(client.display, "WM_DELETE_WINDOW", False);
    }
    return client.message_type == wmProtocols && client.format == 32 &&
           static_cast<Atom>(client.data.l[0]) == wmDeleteWindow;
}

// Adds what the event means for the key queue to inputBatch; an expose of
// the episode's window marks it for a full repaint.
void translateEvent(const SDL_Event& event, Uint32 windowId)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        inputBatch.push_back({InputKind::KeyDown, keyOf(event.key)});
        break;
    case SDL_KEYUP:
        inputBatch.push_back({InputKind::KeyUp, keyOf(event.key)});
        break;
    case SDL_QUIT:
        inputBatch.push_back({InputKind::CloseRequest, {}});
        break;
    case SDL_SYSWMEVENT:
        if (event.syswm.msg != nullptr && isCloseRequest(*event.syswm.msg)) {
            inputBatch.push_back({InputKind::CloseRequest, {}});
        }
        break;
    case SDL_WINDOWEVENT:
        // A close request counts from whichever window it came; the rest
        // only from the episode's window (events of replaced windows still
        // arrive after their replacement).
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            inputBatch.push_back({InputKind::CloseRequest, {}});
        } else if (event.window.windowID != windowId) {
            break;
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            inputBatch.push_back({InputKind::FocusGained, {}});
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            markAllDirty();
        }
        break;
    default:
        break;
    }
}

}  // namespace

namespace {

Uint64 lastPumpTicks = 0;  // the performance counter at the run loop's last pump; 0 before one

// The run loop asks for input several times a generation (the exit check's
// key and pointer, the two polls after it), and each pump costs system
// calls even when nothing came: one pump a millisecond takes all there is.
void pumpEventsNowAndThen()
{
    const Uint64 now = SDL_GetPerformanceCounter();
    if (lastPumpTicks != 0 && now - lastPumpTicks < SDL_GetPerformanceFrequency() / 1000) {
        return;
    }
    lastPumpTicks = now;
    pumpEvents();
}

}  // namespace

void pumpEvents()
{
    if (!videoStarted) {
        return;
    }
    if (drawingAsGuest()) {
        pumpHostEvents();
        if (hostWindowExposed) {
            hostWindowExposed = false;
            markAllDirty();
        }
    }
    SDL_PumpEvents();
    watchOutputProcesses();
    if (outputProcessEnded && outputProcessStatus() != 0) {
        closeFacility();  // it has said why
        std::exit(outputProcessStatus());
    }
    const Uint32 windowId = sdlWindow != nullptr ? SDL_GetWindowID(sdlWindow) : 0;
    inputBatch.clear();
    SDL_Event events[64];
    int count = 0;
    // Each chunk is translated before the next is taken: the X event behind
    // a system event stays valid only until then.
    while ((count = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        for (const SDL_Event& event : std::span(events, static_cast<std::size_t>(count))) {
            translateEvent(event, windowId);
        }
    }
    if (outputProcessEnded) {
        inputBatch.push_back({InputKind::CloseRequest, {}});  // input on another output ends all
    }
    takeInputEvents(keyQueue, inputBatch);
}

namespace {

// Whether a pointer warp holds on this window system. Xwayland carries a
// warp out on its own X pointer and reports it, then puts the pointer back
// where the compositor says it really is, at its next pointer event; a
// start position read after the warp would then be one the pointer was
// never at, and its jump back a movement. Wayland has no warp: SDL 2.26
// fakes one, once the cursor is hidden, by locking the pointer in place and
// reporting relative motion, which would leave the user's pointer stuck.
bool pointerWarpsHold()
{
    return !waylandWindow && !xwaylandServer;
}

}  // namespace

void noteActiveWindowAtOpen()
{
    otherWindowActivated = false;
    activeWindowAtOpen = 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (episodeXWindow != 0 && SDL_GetWindowWMInfo(sdlWindow, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11) {
        activeWindowAtOpen = activeManagedWindow(info.info.x11.display);
    }
}

void setMouse(std::int32_t x, std::int32_t y)
{
    if (sdlWindow == nullptr || drawingAsGuest()) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdlWindow, &width, &height);
    SDL_SetWindowGrab(sdlWindow, SDL_FALSE);
    // Where a warp does not hold, the pointer stays where it is, and the
    // start position is read from where it really is once the window is up.
    if (pointerWarpsHold()) {
        SDL_WarpMouseInWindow(sdlWindow, std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
    }
    SDL_ShowCursor(SDL_DISABLE);
}

void waitUntilWindowActive(std::int32_t timeoutMs)
{
    if (sdlWindow == nullptr || drawingAsGuest()) {
        return;
    }
    // A Wayland window is mapped only once its first frame is committed, so
    // there the cleared window goes out before the wait. An X11 window is
    // mapped already, and its first picture comes with the first generation.
    if (waylandWindow) {
        presentScreen(false);
        // The pointer read needs neither focus (see sdl_wayland_pointer.cpp),
        // and one window per output has the keyboard at most.
        timeoutMs = std::min(timeoutMs, 250);
    }
    if (waylandWindow || xwaylandServer) {
        forgetWaylandPointer();
    }
    const Uint32 start = SDL_GetTicks();
    Uint32 lastFocusRequest = start;
    for (;;) {
        pumpEvents();
        if (SDL_GetKeyboardFocus() == sdlWindow && SDL_GetMouseFocus() == sdlWindow) {
            return;
        }
        // A window that was not yet viewable at the first request asks again.
        if (SDL_GetKeyboardFocus() != sdlWindow && SDL_GetTicks() - lastFocusRequest >= 20) {
            takeKeyboardFocus();
            lastFocusRequest = SDL_GetTicks();
        }
        if (SDL_GetTicks() - start >= static_cast<Uint32>(timeoutMs)) {
            return;
        }
        SDL_Delay(1);
    }
}

MouseState readMouse()
{
    pumpEventsNowAndThen();
    if (drawingAsGuest()) {
        return {0, 0, 0};  // the pointer is the host's: it stays where it started
    }
    if (waylandWindow || xwaylandServer) {
        return readWaylandMouse();  // the compositor's pointer, also under Xwayland
    }
    if (sdlWindow == nullptr || SDL_GetKeyboardFocus() != sdlWindow || SDL_GetMouseFocus() != sdlWindow ||
        otherWindowActivated) {
        return {-1, -1, -1};
    }
    int x = 0;
    int y = 0;
    const Uint32 state = SDL_GetMouseState(&x, &y);
    std::int32_t buttons = 0;
    if ((state & SDL_BUTTON_LMASK) != 0) buttons |= 1;
    if ((state & SDL_BUTTON_RMASK) != 0) buttons |= 2;
    if ((state & SDL_BUTTON_MMASK) != 0) buttons |= 4;
    if ((state & SDL_BUTTON_X1MASK) != 0) buttons |= 8;
    if ((state & SDL_BUTTON_X2MASK) != 0) buttons |= 16;
    return {x, y, buttons};
}

// A close request, a termination signal or (for a guest) the end of the
// host's window reads as a special key, and it stays waiting once it has
// come, so that no poll can drop it.
std::string pollKey()
{
    pumpEventsNowAndThen();
    if (keyQueue.closeRequested || terminationSignal != 0) {
        return closeKeyText;
    }
    if (drawingAsGuest()) {
        keyQueue.keys.clear();
        return hostWindowGone ? closeKeyText : "";
    }
    if (keyQueue.keys.empty()) {
        return "";
    }
    std::string key = std::move(keyQueue.keys.front());
    keyQueue.keys.pop_front();
    return key;
}

bool keyWaiting()
{
    pumpEventsNowAndThen();
    if (drawingAsGuest()) {
        return terminationSignal != 0 || hostWindowGone;
    }
    return keyQueue.closeRequested || terminationSignal != 0 || !keyQueue.keys.empty();
}
