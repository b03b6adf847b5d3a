#include "platform/x11/x11_host.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/pure/quoting.h"

bool hostWindowGone = false;
bool hostWindowExposed = false;
std::int32_t hostWidth = 0;
std::int32_t hostHeight = 0;

namespace {

Display* hostDisplay = nullptr;                  // our own connection to the host's X server
Window hostWindow = 0;                           // the attached window, 0 before
int (*previousErrorHandler)(Display*, XErrorEvent*) = nullptr;  // the handler before ours
bool windowErrorSeen = false;                    // an error about hostWindow came since this was cleared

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
    hostDisplay = XOpenDisplay(nullptr);
    if (hostDisplay == nullptr) {
        error = "cannot connect to the X display " + name;
        return false;
    }
    hostWindow = root ? DefaultRootWindow(hostDisplay) : static_cast<Window>(windowId);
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
    XSync(hostDisplay, False);
    hostWidth = attributes.width;
    hostHeight = attributes.height;
    hostWindowGone = false;
    return true;
}

std::string defaultVisualId()
{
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

bool windowColourPixels(void* sdlDisplay, std::uint64_t window, bool ownWindow, const std::uint8_t (*colours)[3],
                        int count, std::uint32_t* pixels)
{
    Display* display = static_cast<Display*>(sdlDisplay);
    XWindowAttributes attributes;
    if (display == nullptr || XGetWindowAttributes(display, static_cast<Window>(window), &attributes) == 0) {
        return false;
    }
    Colormap map = attributes.colormap;
    Screen* screen = attributes.screen;
    if (ownWindow && attributes.visual == DefaultVisualOfScreen(screen) && map != DefaultColormapOfScreen(screen)) {
        map = DefaultColormapOfScreen(screen);
        XSetWindowColormap(display, static_cast<Window>(window), map);
    }
    if (map == None) {
        return false;
    }
    std::vector<XColor> cells;  // the whole map, read once a colour finds no free cell
    for (int i = 0; i < count; ++i) {
        XColor colour{};
        colour.red = static_cast<unsigned short>(colours[i][0] * 257);
        colour.green = static_cast<unsigned short>(colours[i][1] * 257);
        colour.blue = static_cast<unsigned short>(colours[i][2] * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        if (XAllocColor(display, map, &colour) != 0) {
            pixels[i] = static_cast<std::uint32_t>(colour.pixel);
            continue;
        }
        if (cells.empty()) {
            cells.resize(static_cast<std::size_t>(attributes.visual->map_entries));
            for (std::size_t cell = 0; cell < cells.size(); ++cell) {
                cells[cell].pixel = cell;
            }
            XQueryColors(display, map, cells.data(), static_cast<int>(cells.size()));
        }
        long best = -1;
        std::uint32_t bestPixel = 0;
        for (const XColor& cell : cells) {
            const long dr = (cell.red >> 8) - colours[i][0];
            const long dg = (cell.green >> 8) - colours[i][1];
            const long db = (cell.blue >> 8) - colours[i][2];
            const long distance = dr * dr + dg * dg + db * db;
            if (best < 0 || distance < best) {
                best = distance;
                bestPixel = static_cast<std::uint32_t>(cell.pixel);
            }
        }
        pixels[i] = bestPixel;
    }
    return true;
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
