/*
 * Opens and clears an episode's window, places the pointer and empties currentPlane; when the
 * window cannot open, it returns before any of the rest.
 */
#include "display/screen_setup.h"

#include "control/episode_params.h"
#include "core/cell_planes.h"
#include "display/cell_painter.h"
#include "platform/window_facility.h"

std::int64_t mouseStartX = 0;
std::int64_t mouseStartY = 0;

bool setUpScreen()
{
    if (!openScreen(episodeParams.screenWidth, episodeParams.screenHeight)) {
        return false;
    }
    setWindowPosition(0, 0);
    setBackgroundColour(static_cast<std::int32_t>(backgroundColour));
    clearScreen();
    setMouse(static_cast<std::int32_t>(mouseStartX), static_cast<std::int32_t>(mouseStartY));
    // The mouse is read after this wait, and the position reported, not the one asked for, becomes
    // the start position.
    waitUntilWindowActive(windowActivationTimeoutMs);
    const MouseState mouse = readMouse();
    mouseStartX = mouse.x;
    mouseStartY = mouse.y;
    clearPlane(currentPlane);
    return true;
}
