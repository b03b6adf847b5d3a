// The event pump, the key polls and the pointer on SDL. SDL gathers the
// window system's events as they come; each pump takes them all as one
// batch, translates keys, focus gains and close requests for the key
// queue's rules (key_input.h), adds what our own X window's input watch saw
// (platform/x11/x11_input.h: keys that went to another client, close
// requests to the root window), and notes exposes for the presentation.
// Our own X window's pointer is read there too; on Wayland, SDL's.
//
// As a guest in a host's window the host owns the input: no key, button,
// pointer movement or focus change means anything, the pointer is never
// touched, and a key poll gives only the end of the program, when a
// termination signal came or the host's window has gone.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/rules/key_input.h"
#include "platform/process.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/window_facility.h"
#include "platform/x11/x11_activation.h"
#include "platform/x11/x11_host.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen.h"

namespace {

std::vector<InputEvent> inputBatch;  // pump scratch: the events of one pump that the key queue takes

KeyEvent keyOf(const SDL_KeyboardEvent& key)
{
    return {key.keysym.sym, key.keysym.scancode, key.keysym.mod};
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
        // A close request, or the end of our window, as X delivered it (see
        // x11_input.h). SDL reports a close request as a window event only
        // while the window still exists; one that was on its way as the
        // episode's window was replaced would be dropped. SDL hands us every
        // X event it reads, our windows' past ones too.
        if (event.syswm.msg != nullptr && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
            const XEvent& x11Event = event.syswm.msg->msg.x11.event;
            noteGrabTaken(x11Event, episodeXWindow);
            if (isWindowEndEvent(x11Event, episodeXWindow)) {
                inputBatch.push_back({InputKind::CloseRequest, {}});
            }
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
            noteGrabsLetGo();
            inputBatch.push_back({InputKind::FocusGained, {}});
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            noteGrabsLetGo();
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
        if (drainHostWindowExposed()) {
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
    if (episodeXWindow != 0) {
        pumpWindowInput();
        for (std::int32_t k = drainKeysElsewhere(); k > 0; --k) {
            inputBatch.push_back({InputKind::KeyElsewhere, {}});
        }
        if (drainRootCloseRequest()) {
            inputBatch.push_back({InputKind::CloseRequest, {}});
        }
        followRootWindow();
    }
    if (outputProcessEnded) {
        inputBatch.push_back({InputKind::CloseRequest, {}});  // input on another output ends all
    }
    collectInput(inputBatch);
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
    if (episodeXWindow != 0 && !xwaylandServer) {
        // Our own X window has taken the keyboard and the pointer, or tries
        // again from the pump: nothing to wait for but the pointer's warp.
        Display* display = nullptr;
        Window xWindow = 0;
        if (x11WindowOf(sdlWindow, display, xWindow)) {
            XSync(display, False);
        }
        pumpEvents();
        return;
    }
    // A Wayland window is mapped only once its first frame is committed, so
    // the cleared window goes out before the wait. Under Xwayland the window
    // manager's activation is asked for again until the keyboard comes.
    if (waylandWindow) {
        presentScreen(false);
        // The pointer read needs neither focus (see sdl_wayland_pointer.cpp),
        // and one window per output has the keyboard at most.
        timeoutMs = std::min(timeoutMs, 250);
    }
    forgetWaylandPointer();
    const Uint32 start = SDL_GetTicks();
    Uint32 lastActivationRequest = start;
    for (;;) {
        pumpEvents();
        if (SDL_GetKeyboardFocus() == sdlWindow && SDL_GetMouseFocus() == sdlWindow) {
            return;
        }
        Display* display = nullptr;
        Window xWindow = 0;
        if (SDL_GetKeyboardFocus() != sdlWindow && SDL_GetTicks() - lastActivationRequest >= 20 &&
            x11WindowOf(sdlWindow, display, xWindow)) {
            askToBeActivated(display, xWindow);
            lastActivationRequest = SDL_GetTicks();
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
    if (sdlWindow == nullptr) {
        return {-1, -1, -1};
    }
    if (episodeXWindow == 0 || xwaylandServer) {
        // Wayland, and Xwayland's managed window: the compositor's pointer,
        // which only motion over a window moves (sdl_wayland_pointer.cpp).
        return readWaylandMouse();
    }
    // Our own X window: what the user did, wherever the focus is.
    const X11Pointer pointer = readX11Pointer();
    MouseState mouse{pointer.x, pointer.y, pointer.buttons};
    mouse.focusElsewhere = !keyboardIsOurs();
    mouse.pointerOutside = !pointer.over;
    return mouse;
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
        dropWaitingKeys();
        return hostWindowGone ? closeKeyText : "";
    }
    return drainOldestKey();
}

bool keyWaiting()
{
    pumpEventsNowAndThen();
    if (drawingAsGuest()) {
        return terminationSignal != 0 || hostWindowGone;
    }
    return keyQueue.closeRequested || terminationSignal != 0 || !keyQueue.keys.empty();
}
