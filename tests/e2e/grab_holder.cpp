// A test helper: another client that takes the input as an open menu or a
// locker's dialog does, an active grab of the pointer and the keyboard on
// the root window.
//
// Usage: grab_holder TRY_MS
// Tries to grab both every 10 ms for up to TRY_MS milliseconds (0: once),
// then prints "grabbed" (both are its own), "pointer" or "keyboard" (only
// that one) or "refused" on standard output, and holds what it got until
// standard input closes.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: grab_holder TRY_MS\n", stderr);
        return 1;
    }
    const long tryMs = std::strtol(argv[1], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("grab_holder: cannot open the display\n", stderr);
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const long deadline = nowMs() + tryMs;
    bool pointer = false;
    bool keyboard = false;
    for (;;) {
        if (!pointer) {
            pointer = XGrabPointer(display, root, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        }
        if (!keyboard) {
            keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        }
        if ((pointer && keyboard) || nowMs() >= deadline) {
            break;
        }
        usleep(10000);
    }
    std::puts(pointer && keyboard ? "grabbed" : pointer ? "pointer" : keyboard ? "keyboard" : "refused");
    std::fflush(stdout);
    // Holds the grabs, taking the events they bring, until standard input closes.
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}
