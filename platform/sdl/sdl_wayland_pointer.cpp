// The pointer of our own window on Wayland, and of an X window under
// Xwayland, whose pointer is the compositor's; the rules of the position it
// gives are in pointer_track.h.
#include <SDL_syswm.h>

#include "platform/rules/pointer_track.h"
#include "platform/sdl/sdl_platform.h"

namespace {

PointerTrack pointerTrack;  // the position read and how it follows the pointer
int lastWindowLeft = 0;     // under Xwayland, where the window was at the last read over it
int lastWindowTop = 0;

// Under Xwayland the pointer over the window as the X server has it now,
// and where the window is. A window manager may move the window under the
// pointer as it makes it full-screen, and then the pointer's place on the
// window jumps by as much (in SDL's events too); such a jump is no motion.
// False when the server does not say.
bool positionNow(int& x, int& y, int& windowLeft, int& windowTop)
{
    Display* display = nullptr;
    Window window = 0;
    if (!x11WindowOf(sdlWindow, display, window)) {
        return false;
    }
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask)) {
        return false;
    }
    windowLeft = rootX - x;
    windowTop = rootY - y;
    return true;
}

}  // namespace

void forgetWaylandPointer()
{
    forgetPointerPlace(pointerTrack);
}

MouseState readWaylandMouse()
{
    if (sdlWindow == nullptr || SDL_GetMouseFocus() != sdlWindow) {
        const TrackedPosition position = trackPointer(pointerTrack, false, 0, 0, false);
        return {position.x, position.y, 0};
    }
    int x = 0;
    int y = 0;
    const Uint32 state = SDL_GetMouseState(&x, &y);
    bool windowMoved = false;
    int windowLeft = 0;
    int windowTop = 0;
    if (!waylandWindow && positionNow(x, y, windowLeft, windowTop)) {
        windowMoved = windowLeft != lastWindowLeft || windowTop != lastWindowTop;
        lastWindowLeft = windowLeft;
        lastWindowTop = windowTop;
    }
    const TrackedPosition position = trackPointer(pointerTrack, true, x, y, windowMoved);
    std::int32_t buttons = 0;
    if ((state & SDL_BUTTON_LMASK) != 0) buttons |= 1;
    if ((state & SDL_BUTTON_RMASK) != 0) buttons |= 2;
    if ((state & SDL_BUTTON_MMASK) != 0) buttons |= 4;
    if ((state & SDL_BUTTON_X1MASK) != 0) buttons |= 8;
    if ((state & SDL_BUTTON_X2MASK) != 0) buttons |= 16;
    return {position.x, position.y, buttons};
}
