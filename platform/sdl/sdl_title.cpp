// The window's title: the last one set, and whether it has reached our own
// window yet (a host's window is never retitled).
#include <string>

#include <errno.h>  // program_invocation_short_name

#include "platform/sdl/sdl_platform.h"
#include "platform/window_facility.h"

namespace {

std::string windowTitle;    // the last title set; a new window starts with it ("" before any: the program's name)
bool titleWaiting = false;  // windowTitle has not reached the window yet

std::string programName()
{
    std::string name = program_invocation_short_name;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

}  // namespace

const std::string& titleOfNewWindow()
{
    if (windowTitle.empty()) {
        windowTitle = programName();
    }
    titleWaiting = false;
    return windowTitle;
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

