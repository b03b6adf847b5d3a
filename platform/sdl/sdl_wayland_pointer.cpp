// The pointer of a Wayland window, and of an X window under Xwayland, whose
// pointer is the compositor's. Wayland tells a window where the pointer is
// only while it is over the window, and nothing warps it, so the
// position read is one that moves with the pointer over the window and
// stands still while the pointer is elsewhere: it picks up, on the
// pointer's return, from where it was when it left. Only motion over one of
// our windows moves it; the pointer entering or leaving, on any output,
// never does, and neither does the keyboard focus going anywhere. (A window
// that appears under a pointer that stands still is told of the pointer by
// some compositors only once it moves: kwin.)
#include <SDL_syswm.h>

#include "platform/sdl/sdl_platform.h"

namespace {

bool anchored = false;  // the pointer has been over the window since the last read that found it elsewhere
int anchorX = 0;        // window position minus the position read, while anchored
int anchorY = 0;
int readX = 0;          // the position the last read gave
int readY = 0;
int lastWindowLeft = 0; // under Xwayland, where the window was at the last read
int lastWindowTop = 0;

// Under Xwayland the pointer over the window as the X server has it now,
// and where the window is. A window manager may move the window under the
// pointer as it makes it full-screen, and then the pointer's place on the
// window jumps by as much (in SDL's events too); such a jump is no motion.
// False when the server does not say.
bool positionNow(int& x, int& y, int& windowLeft, int& windowTop)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdlWindow, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, &x, &y, &mask)) {
        return false;
    }
    windowLeft = rootX - x;
    windowTop = rootY - y;
    return true;
}

}  // namespace

void forgetWaylandPointer()
{
    anchored = false;
}

MouseState readWaylandMouse()
{
    if (sdlWindow == nullptr || SDL_GetMouseFocus() != sdlWindow) {
        anchored = false;
        return {readX, readY, 0};
    }
    int x = 0;
    int y = 0;
    const Uint32 state = SDL_GetMouseState(&x, &y);
    int windowLeft = 0;
    int windowTop = 0;
    if (!waylandWindow && positionNow(x, y, windowLeft, windowTop)) {
        if (anchored && (windowLeft != lastWindowLeft || windowTop != lastWindowTop)) {
            anchored = false;  // the window moved, not the pointer
        }
        lastWindowLeft = windowLeft;
        lastWindowTop = windowTop;
    }
    if (!anchored) {
        anchorX = x - readX;
        anchorY = y - readY;
        anchored = true;
    }
    readX = x - anchorX;
    readY = y - anchorY;
    std::int32_t buttons = 0;
    if ((state & SDL_BUTTON_LMASK) != 0) buttons |= 1;
    if ((state & SDL_BUTTON_RMASK) != 0) buttons |= 2;
    if ((state & SDL_BUTTON_MMASK) != 0) buttons |= 4;
    if ((state & SDL_BUTTON_X1MASK) != 0) buttons |= 8;
    if ((state & SDL_BUTTON_X2MASK) != 0) buttons |= 16;
    return {readX, readY, buttons};
}
