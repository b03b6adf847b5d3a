// A test helper: gives the root window of the default screen a new size,
// as a monitor added or taken away does, on an X server whose one output
// cannot change its mode (Xvfb): the output's CRTC goes off, the screen
// takes the size, and the CRTC comes on again at its mode when it fits.
// Usage: root_size WIDTH HEIGHT
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: root_size WIDTH HEIGHT\n", stderr);
        return 1;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || width <= 0 || height <= 0) {
        std::fputs("root_size: no display, or a bad size\n", stderr);
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    if (resources == nullptr || resources->ncrtc < 1) {
        std::fputs("root_size: no RandR CRTC\n", stderr);
        return 1;
    }
    const RRCrtc crtc = resources->crtcs[0];
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc);
    XGrabServer(display);
    const Status off = XRRSetCrtcConfig(display, resources, crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    std::fprintf(stderr, "off %d\n", off);
    XRRSetScreenSize(display, root, width, height, width * 254 / 960, height * 254 / 960);
    RRMode mode = info != nullptr ? info->mode : None;
    if (mode != None && info->noutput > 0 && static_cast<int>(info->width) <= width &&
        static_cast<int>(info->height) <= height) {
        XRRSetCrtcConfig(display, resources, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, info->outputs,
                         info->noutput);
    }
    XUngrabServer(display);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
