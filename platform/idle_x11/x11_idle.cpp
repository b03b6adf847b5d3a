#include "platform/idle_x11/x11_idle.h"

#include "platform/posix/saver_process.h"
#include "platform/rules/quoting.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

Display* display = nullptr;  // our connection, while open
int eventBase = 0;           // the extension's first event number
bool registered = false;     // our window is the server's external saver
bool settingsChanged = false;
int savedTimeout = 0, savedInterval = 0, savedBlanking = 0, savedExposures = 0;  // the settings we found
int protocolErrors = 0;      // protocol errors since startX11Idle last cleared the count

int onProtocolError(Display*, XErrorEvent*)
{
    ++protocolErrors;
    return 0;
}

// Xlib calls it when the connection breaks and ends the process if it
// returns. The server that took our settings is gone, so there is nothing to
// restore: the saver is ended (it has lost its display too) and so are we.
int onConnectionError(Display*)
{
    std::fputs("toruslife: the X display went away\n", stderr);
    endSaverProcessNow();
    _exit(1);
}

}  // namespace

bool openX11Idle(std::string& why)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        why = "no X display (DISPLAY is not set)";
        return false;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        why = "cannot open the X display '" + quotedForMessage(name) + "'";
        return false;
    }
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        why = "the X server has no MIT-SCREEN-SAVER extension";
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    XSetErrorHandler(onProtocolError);
    XSetIOErrorHandler(onConnectionError);
    return true;
}

namespace {

// xscreensaver runs the server's timer its own way, without registering:
// it marks a window of its own, a child of the root, with its version.
bool xscreensaverRuns()
{
    const Atom version = XInternAtom(display, "_SCREENSAVER_VERSION", True);
    if (version == None) {
        return false;
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count) == 0) {
        return false;
    }
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], version, 0, 16, False, XA_STRING, &type, &format, &items,
                               &after, &data) == Success) {
            found = type == XA_STRING;
        }
        if (data != nullptr) {
            XFree(data);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace

std::string startX11Idle(int seconds)
{
    const Window root = DefaultRootWindow(display);
    protocolErrors = 0;
    if (xscreensaverRuns()) {
        return "xscreensaver already runs on this X display: it is the screen saver here";
    }
    protocolErrors = 0;
    XSetWindowAttributes attributes{};
    XScreenSaverSetAttributes(display, root, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    XSync(display, False);
    if (protocolErrors != 0) {
        return "another program already runs the X server's screen saver (xss-lock, for one)";
    }
    registered = true;
    XGetScreenSaver(display, &savedTimeout, &savedInterval, &savedBlanking, &savedExposures);
    XSetScreenSaver(display, seconds, 0, savedBlanking, savedExposures);
    settingsChanged = true;
    XScreenSaverSelectInput(display, root, ScreenSaverNotifyMask);
    // A screen saver that the server shows already (left by an earlier
    // daemon) would send no notice before the next input: the idle time
    // starts now instead.
    XResetScreenSaver(display);
    XSync(display, False);
    return "";
}

bool x11FocusedWindowIsFullScreen()
{
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", True);
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
    if (active == None || state == None || fullScreen == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Window focused = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && items == 1) {
        focused = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) {
        XFree(data);
        data = nullptr;
    }
    if (focused == None) {
        return false;
    }
    // A window that went away in the meantime answers with an error, which
    // the handler counts: not full screen.
    bool found = false;
    if (XGetWindowProperty(display, focused, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after,
                           &data) == Success &&
        type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < items && !found; ++i) {
            found = atoms[i] == fullScreen;
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

int x11IdleDescriptor()
{
    return ConnectionNumber(display);
}

void readX11Idle(NewsList& news)
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != eventBase + ScreenSaverNotify) {
            continue;
        }
        const auto* notify = reinterpret_cast<const XScreenSaverNotifyEvent*>(&event);
        if (notify->state == ScreenSaverOn) {
            news.push_back(SessionNews::Idle);
        } else if (notify->state == ScreenSaverOff) {
            news.push_back(SessionNews::Active);
        }
    }
}

void holdX11Idle(bool hold)
{
    XScreenSaverSuspend(display, hold ? True : False);
    XFlush(display);
}

void restartX11Idle()
{
    XResetScreenSaver(display);
    XFlush(display);
}

void closeX11Idle()
{
    if (display == nullptr) {
        return;
    }
    if (settingsChanged) {
        XSetScreenSaver(display, savedTimeout, savedInterval, savedBlanking, savedExposures);
    }
    if (registered) {
        XScreenSaverUnsetAttributes(display, DefaultRootWindow(display));
    }
    XSync(display, False);
    XCloseDisplay(display);
    display = nullptr;
}
