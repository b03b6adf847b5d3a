// A test helper: watches the title of one of the program's windows and, once
// it shows generation FROM or later, waits DELAY microseconds and asks the
// window to close the way a window manager does (a WM_DELETE_WINDOW client
// message). Tells on standard output whether the request reached the window:
//   delivered GEN   the window still existed when the X server took the
//                   request, so the program has it in its queue
//   gone GEN        the window had been destroyed first; nobody got it
// and exits 0, or 2 when the window went before its title reached FROM.
// With "root" it asks as a pager does instead, _NET_CLOSE_WINDOW for the
// window sent to the root window, and says "delivered".
// Usage: close_near_end WINDOW FROM DELAY [root]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace {

bool windowGone = false;  // an X error said the window no longer exists

int noteError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow) {
        windowGone = true;
    }
    return 0;
}

// The generation in the window's title, or -1 when it shows none.
long generationInTitle(Display* display, Window window, Atom netWmName, Atom utf8)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 256, False, utf8, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr) {
        return -1;
    }
    const std::string title(reinterpret_cast<const char*>(data), count);
    XFree(data);
    const std::size_t at = title.rfind("Gen=");
    return at == std::string::npos ? -1 : std::strtol(title.c_str() + at + 4, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "root") == 0)) {
        std::fputs("usage: close_near_end WINDOW FROM DELAY [root]\n", stderr);
        return 1;
    }
    const bool viaRoot = argc == 5;
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const long from = std::strtol(argv[2], nullptr, 10);
    const long delayUs = std::strtol(argv[3], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("close_near_end: cannot open the display\n", stderr);
        return 1;
    }
    XSetErrorHandler(noteError);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
    XSync(display, False);
    long generation = windowGone ? -1 : generationInTitle(display, window, netWmName, utf8);
    while (!windowGone && generation < from) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
            windowGone = true;
        } else if (event.type == PropertyNotify && event.xproperty.atom == netWmName) {
            generation = generationInTitle(display, window, netWmName, utf8);
        }
    }
    if (windowGone) {
        std::printf("ended before %ld\n", from);
        return 2;
    }
    if (delayUs > 0) {
        usleep(static_cast<useconds_t>(delayUs));
    }
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.format = 32;
    if (viaRoot) {
        // As a pager asks the window manager: to the root window, which
        // stays, so the request always arrives (for a window perhaps gone).
        request.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        request.xclient.data.l[0] = CurrentTime;
        request.xclient.data.l[1] = 2;  // from a pager
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
                   &request);
        XSync(display, False);
        std::printf("delivered %ld\n", generation);
        XCloseDisplay(display);
        return 0;
    }
    request.xclient.message_type = protocols;
    request.xclient.data.l[0] = static_cast<long>(deleteWindow);
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &request);
    XSync(display, False);
    std::printf("%s %ld\n", windowGone ? "gone" : "delivered", generation);
    XCloseDisplay(display);
    return 0;
}
