// Holds the X server's screen saver off as programs do, for the idle rows
// of desktops.sh, until it is killed:
//   idle_holder suspend   XScreenSaverSuspend(True), as video players and SDL games
//   idle_holder reset     XResetScreenSaver every second, as xdg-screensaver reset in a loop
//   idle_holder register  registers itself as the server's external screen saver,
//                         as xss-lock does (the daemon must see the conflict)
// It prints "holding" once it holds.
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: idle_holder suspend|reset|register\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "idle_holder: no display\n");
        return 1;
    }
    const bool reset = std::strcmp(argv[1], "reset") == 0;
    if (std::strcmp(argv[1], "suspend") == 0) {
        XScreenSaverSuspend(display, True);
    } else if (std::strcmp(argv[1], "register") == 0) {
        XSetWindowAttributes attributes{};
        XScreenSaverSetAttributes(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                  0, &attributes);
    } else if (!reset) {
        std::fprintf(stderr, "idle_holder: unknown mode '%s'\n", argv[1]);
        return 2;
    }
    XSync(display, False);
    std::printf("holding\n");
    std::fflush(stdout);
    for (;;) {
        if (reset) {
            XResetScreenSaver(display);
            XSync(display, False);
        }
        sleep(1);
    }
}
