// Tells whether the screen shows exactly the program's frame: attaches (read
// only) to the shared-memory frame of the program whose process id it is
// given, reads the root window's pixels from the X server and compares the
// two. The program's own window covers the root window from its top-left
// pixel, and the frame is its image, row by row at 32 bits a pixel.
// Usage: toruslife_e2e_frame_on_screen PID   (DISPLAY names the X server)
// Prints how many pixels differ; exits 0 when none does, 1 when some do, 2
// when it cannot compare (no such frame, no display).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The id of the largest System V segment that process pid made; -1 if none.
int segmentOf(long pid, std::size_t& size)
{
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the column names
    int found = -1;
    size = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0;
        int id = 0;
        long perms = 0;
        std::size_t bytes = 0;
        long creator = 0;
        if (fields >> key >> id >> perms >> bytes >> creator && creator == pid && bytes > size) {
            found = id;
            size = bytes;
        }
    }
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    const long pid = argc == 2 ? std::atol(argv[1]) : 0;
    if (pid <= 0) {
        std::fputs("usage: toruslife_e2e_frame_on_screen PID\n", stderr);
        return 2;
    }
    std::size_t size = 0;
    const int id = segmentOf(pid, size);
    if (id < 0) {
        std::fprintf(stderr, "no shared-memory frame of process %ld\n", pid);
        return 2;
    }
    void* frame = shmat(id, nullptr, SHM_RDONLY);
    if (frame == reinterpret_cast<void*>(-1)) {
        std::perror("shmat");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("cannot open the display\n", stderr);
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    const int width = attributes.width;
    const int height = attributes.height;
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr || image->bits_per_pixel != 32 || size % static_cast<std::size_t>(height) != 0) {
        std::fputs("the screen is no 32-bit image of the frame's height\n", stderr);
        return 2;
    }
    const std::size_t pitch = size / static_cast<std::size_t>(height) / 4;  // the frame's pixels a row
    const auto* pixels = static_cast<const std::uint32_t*>(frame);
    long differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto shown = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
            if (shown != (pixels[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x)] & 0xFFFFFFu)) {
                ++differing;
            }
        }
    }
    std::printf("%ld of %d pixels differ\n", differing, width * height);
    XDestroyImage(image);
    XCloseDisplay(display);
    shmdt(frame);
    return differing == 0 ? 0 : 1;
}
