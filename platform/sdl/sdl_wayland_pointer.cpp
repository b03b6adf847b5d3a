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
#include "platform/sdl/sdl_platform.h"

namespace {

bool anchored = false;  // the pointer has been over the window since the last read that found it elsewhere
int anchorX = 0;        // pointer position minus the position read, while anchored
int anchorY = 0;
int readX = 0;          // the position the last read gave
int readY = 0;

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
    // Under Xwayland in the root window's coordinates: a window manager
    // may move the window under the pointer as it makes it full-screen.
    int x = 0;
    int y = 0;
    const Uint32 state = waylandWindow ? SDL_GetMouseState(&x, &y) : SDL_GetGlobalMouseState(&x, &y);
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
