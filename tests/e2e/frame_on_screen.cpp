// Tells whether the screen shows exactly the program's frame: maps (read
// only) the memfd of the frame of the program whose process id it is given
// (named toruslife-frame, open among its descriptors), reads the root window's pixels from the X server and compares the
// two. The program's own window covers the root window from its top-left
// pixel, and the frame is its image, row by row at 32 bits a pixel.
// Usage: toruslife_e2e_frame_on_screen PID   (DISPLAY names the X server)
// Prints how many pixels differ; exits 0 when none does, 1 when some do, 2
// when it cannot compare (no such frame, no display).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The program's frame memfd, opened anew through /proc; -1 if it has none.
int frameOf(long pid)
{
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = opendir(directory.c_str());
    if (descriptors == nullptr) {
        return -1;
    }
    int found = -1;
    while (const dirent* entry = readdir(descriptors)) {
        const std::string path = directory + "/" + entry->d_name;
        char target[256];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            if (std::string(target).rfind("/memfd:toruslife-frame", 0) == 0) {
                found = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                break;
            }
        }
    }
    closedir(descriptors);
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
    const int descriptor = frameOf(pid);
    struct stat status {};
    if (descriptor == -1 || fstat(descriptor, &status) != 0 || status.st_size <= 0) {
        std::fprintf(stderr, "no frame of process %ld\n", pid);
        return 2;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* frame = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
    close(descriptor);
    if (frame == MAP_FAILED) {
        std::perror("mmap");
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
    munmap(frame, size);
    return differing == 0 ? 0 : 1;
}
