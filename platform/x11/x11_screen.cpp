#include "platform/x11/x11_screen.h"

#include <algorithm>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

bool xwaylandServer = false;

namespace {

Display* screenDisplay = nullptr;  // our own connection to the display, watching the root window
int randrEventBase = -1;           // RandR's first event code; -1 without RandR
std::int32_t knownWidth = 0;       // the root window's size at the last query or growth reported
std::int32_t knownHeight = 0;
std::int32_t rootWidth = 0;        // its size now, as the events tell it
std::int32_t rootHeight = 0;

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

// The connection, once: it hears of the root window's new sizes, both as
// the root's own configure events and as RandR's screen changes.
bool connect(std::string& error)
{
    if (screenDisplay != nullptr) {
        return true;
    }
    screenDisplay = XOpenDisplay(nullptr);
    if (screenDisplay == nullptr) {
        error = "cannot connect to the X display to learn its size";
        return false;
    }
    xwaylandServer = isXwayland(screenDisplay);
    const Window root = DefaultRootWindow(screenDisplay);
    XSelectInput(screenDisplay, root, StructureNotifyMask);
    int errorBase = 0;
    if (XRRQueryExtension(screenDisplay, &randrEventBase, &errorBase)) {
        XRRSelectInput(screenDisplay, root, RRScreenChangeNotifyMask);
    } else {
        randrEventBase = -1;
    }
    return true;
}

}  // namespace

int displayScreenNumber()
{
    std::string error;
    return connect(error) ? DefaultScreen(screenDisplay) : 0;
}

bool queryRootSize(std::int32_t& width, std::int32_t& height, std::string& error)
{
    if (!connect(error)) {
        return false;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(screenDisplay, DefaultRootWindow(screenDisplay), &attributes) == 0) {
        error = "the X display gave no size of its root window";
        return false;
    }
    width = rootWidth = knownWidth = attributes.width;
    height = rootHeight = knownHeight = attributes.height;
    return true;
}

bool rootWindowGrew(std::int32_t& width, std::int32_t& height)
{
    if (screenDisplay == nullptr) {
        return false;
    }
    const Window root = DefaultRootWindow(screenDisplay);
    while (XPending(screenDisplay) > 0) {
        XEvent event;
        XNextEvent(screenDisplay, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == root) {
            rootWidth = event.xconfigure.width;
            rootHeight = event.xconfigure.height;
        } else if (randrEventBase >= 0 && event.type == randrEventBase + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&event);
            const auto& change = reinterpret_cast<const XRRScreenChangeNotifyEvent&>(event);
            if (change.root == root) {
                rootWidth = change.width;
                rootHeight = change.height;
            }
        }
    }
    if (rootWidth <= knownWidth && rootHeight <= knownHeight) {
        return false;
    }
    knownWidth = std::max(knownWidth, rootWidth);
    knownHeight = std::max(knownHeight, rootHeight);
    width = knownWidth;
    height = knownHeight;
    return true;
}
