/*
 * Watches a window of another program over a connection of its own and keeps its size, exposure
 * and end in the globals below. attachHostWindow opens the connection, checks the window and
 * selects its events; after that pumpHostEvents turns waiting events into state, and
 * queryHostWindowSize asks the server directly. An X error that names the window sets
 * windowErrorSeen through the installed handler, and both functions turn that into hostWindowGone.
 */
#include "platform/x11/x11_host.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "platform/rules/quoting.h"

bool hostWindowGone = false;
// Stays set until drainHostWindowExposed takes it, so several exposures merge into one.
bool hostWindowExposed = false;
std::int32_t hostWidth = 0;
std::int32_t hostHeight = 0;

namespace {

Display* hostDisplay = nullptr;                  // our own connection to the host's X server
Window hostWindow = 0;                           // the attached window, 0 before
int (*previousErrorHandler)(Display*, XErrorEvent*) = nullptr;  // the handler before ours
bool windowErrorSeen = false;                    // an error about hostWindow came since this was cleared

// Xlib may call this while it waits for a reply, so it only sets a flag or passes the error on,
// and makes no X request.
int onXError(Display* display, XErrorEvent* error)
{
    if (hostWindow != 0 && error->resourceid == hostWindow) {
        windowErrorSeen = true;
        return 0;
    }
    return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

std::string hex(std::uint64_t id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(id));
    return text;
}

}  // namespace

bool attachHostWindow(bool root, std::uint64_t windowId, std::string& error)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        error = "guest mode needs an X display (DISPLAY is not set)";
        return false;
    }
    const std::string name = quotedForMessage(display);
    // A null name makes Xlib use DISPLAY, the variable checked above.
    hostDisplay = XOpenDisplay(nullptr);
    if (hostDisplay == nullptr) {
        const std::string shortage = descriptorShortage(1);
        error = "cannot connect to the X display " + name + (shortage.empty() ? "" : " (" + shortage + ")");
        return false;
    }
    hostWindow = root ? DefaultRootWindow(hostDisplay) : static_cast<Window>(windowId);
    // Installed before the query and after hostWindow is set: a wrong id then raises an error that
    // onXError recognises, and the query returns 0.
    previousErrorHandler = XSetErrorHandler(onXError);
    windowErrorSeen = false;
    XWindowAttributes attributes;
    const bool found = XGetWindowAttributes(hostDisplay, hostWindow, &attributes) != 0 && !windowErrorSeen;
    if (!found || attributes.c_class == InputOnly) {
        error = found ? "the window " + hex(hostWindow) + " on the X display " + name + " is input-only"
                      : "no window " + hex(hostWindow) + " on the X display " + name;
        XCloseDisplay(hostDisplay);
        hostDisplay = nullptr;
        hostWindow = 0;
        return false;
    }
    XSelectInput(hostDisplay, hostWindow, StructureNotifyMask | ExposureMask);
    // XSelectInput only queues its request; XSync waits until the server has handled it.
    XSync(hostDisplay, False);
    hostWidth = attributes.width;
    hostHeight = attributes.height;
    hostWindowGone = false;
    return true;
}

std::string defaultVisualId()
{
    // Borrows the host connection when there is one. Only a connection opened here is closed
    // below, as closing the borrowed one would end the watch.
    Display* display = hostDisplay != nullptr ? hostDisplay : XOpenDisplay(nullptr);
    if (display == nullptr) {
        return "";
    }
    const VisualID id = XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
    if (display != hostDisplay) {
        XCloseDisplay(display);
    }
    return hex(id);
}

std::uint64_t hostWindowId()
{
    return hostWindow;
}

bool queryHostWindowSize()
{
    if (hostDisplay == nullptr || hostWindowGone) {
        return false;
    }
    XWindowAttributes attributes;
    // The flag is not cleared after attaching, so an earlier error about the window counts even
    // when this query succeeds.
    if (XGetWindowAttributes(hostDisplay, hostWindow, &attributes) == 0 || windowErrorSeen) {
        hostWindowGone = true;
        return false;
    }
    hostWidth = attributes.width;
    hostHeight = attributes.height;
    return true;
}

void pumpHostEvents()
{
    if (hostDisplay == nullptr) {
        return;
    }
    // XPending reads what has arrived without blocking, and XNextEvent is called only when an
    // event waits, so the loop never stalls.
    while (XPending(hostDisplay) > 0) {
        XEvent event;
        XNextEvent(hostDisplay, &event);
        switch (event.type) {
        case DestroyNotify:
            if (event.xdestroywindow.window == hostWindow) {
                hostWindowGone = true;
            }
            break;
        case ConfigureNotify:
            if (event.xconfigure.window == hostWindow) {
                // After several resizes in the queue, the last one's size remains.
                hostWidth = event.xconfigure.width;
                hostHeight = event.xconfigure.height;
            }
            break;
        case Expose:
            hostWindowExposed = true;
            break;
        default:
            break;
        }
    }
    // SDL's own drawing into a window that has just gone ends in an error
    // on SDL's connection, which comes to our handler too.
    hostWindowGone = hostWindowGone || windowErrorSeen;
}

bool drainHostWindowExposed()
{
    const bool exposed = hostWindowExposed;
    hostWindowExposed = false;
    return exposed;
}
