// A stand-in for a screen-saver host in the end-to-end tests: a plain X
// window that toruslife is lent as a guest.
//
// Usage: host_window WIDTH HEIGHT
// Creates a top-level window of WIDTH x HEIGHT at 0,0 with a black
// background, maps it, waits until it is mapped and prints its id (0x and
// hexadecimal digits) and a newline on standard output. Then it reads
// commands, one a line, from standard input:
//   resize W H   makes the window W x H
//   destroy      destroys the window
//   resize-destroy W H US
//                makes the window W x H and destroys it US microseconds
//                later, as a host does that lays out a window and drops it
//   grab         grabs the X server (no other client is served until ungrab)
//   ungrab       lets it go again
// and answers each with "ok" once the server has done it. It ends when
// standard input closes. It selects only StructureNotify on the window, so
// the guest's own event selection and the input stay untouched.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* display = nullptr;  // the connection to the X server
Window window = 0;           // the host window, 0 once destroyed

int failWith(const char* message)
{
    std::fprintf(stderr, "host_window: %s\n", message);
    return 1;
}

// Waits for the event of the given type on the window.
void awaitEvent(int type)
{
    XEvent event;
    XWindowEvent(display, window, StructureNotifyMask, &event);
    while (event.type != type) {
        XWindowEvent(display, window, StructureNotifyMask, &event);
    }
}

bool parseSize(const char* text, int& size)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 32767) {
        return false;
    }
    size = static_cast<int>(value);
    return true;
}

void answer(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int width = 0;
    int height = 0;
    if (argc != 3 || !parseSize(argv[1], width) || !parseSize(argv[2], height)) {
        return failWith("usage: host_window WIDTH HEIGHT (1 to 32767 each)");
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return failWith("cannot open the display");
    }
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                 BlackPixel(display, screen));
    XStoreName(display, window, "toruslife-e2e-host");
    XClassHint classHint;
    char name[] = "toruslife-e2e-host";
    classHint.res_name = name;
    classHint.res_class = name;
    XSetClassHint(display, window, &classHint);
    // Ask the window manager for the position and size given, as a host does.
    XSizeHints sizeHints;
    std::memset(&sizeHints, 0, sizeof sizeHints);
    sizeHints.flags = USPosition | USSize;
    sizeHints.x = 0;
    sizeHints.y = 0;
    sizeHints.width = width;
    sizeHints.height = height;
    XSetWMNormalHints(display, window, &sizeHints);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    awaitEvent(MapNotify);
    std::printf("0x%lX\n", static_cast<unsigned long>(window));
    std::fflush(stdout);

    const int connection = ConnectionNumber(display);
    std::string line;
    for (;;) {
        // Keep the event queue drained while waiting for the next command.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(STDIN_FILENO, &readable);
        FD_SET(connection, &readable);
        if (select(connection > STDIN_FILENO ? connection + 1 : STDIN_FILENO + 1, &readable, nullptr, nullptr,
                   nullptr) < 0) {
            continue;
        }
        if (!FD_ISSET(STDIN_FILENO, &readable)) {
            continue;
        }
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = line.find('\n')) != std::string::npos) {
            const std::string command = line.substr(0, end);
            line.erase(0, end + 1);
            int newWidth = 0;
            int newHeight = 0;
            char first[32];
            char second[32];
            unsigned delayUs = 0;
            if (window != 0 && std::sscanf(command.c_str(), "resize-destroy %31s %31s %u", first, second, &delayUs) == 3 &&
                parseSize(first, newWidth) && parseSize(second, newHeight) && delayUs <= 1000000) {
                XResizeWindow(display, window, static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
                XFlush(display);
                usleep(delayUs);
                XDestroyWindow(display, window);
                XSync(display, False);
                window = 0;
                answer("ok");
            } else if (window != 0 && std::sscanf(command.c_str(), "resize %31s %31s", first, second) == 2 &&
                parseSize(first, newWidth) && parseSize(second, newHeight)) {
                XResizeWindow(display, window, static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
                XSync(display, False);
                answer("ok");
            } else if (command == "grab") {
                XGrabServer(display);
                XSync(display, False);
                answer("ok");
            } else if (command == "ungrab") {
                XUngrabServer(display);
                XSync(display, False);
                answer("ok");
            } else if (window != 0 && command == "destroy") {
                XDestroyWindow(display, window);
                XSync(display, False);
                window = 0;
                answer("ok");
            } else {
                answer("error");
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
