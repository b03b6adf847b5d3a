// Tells whether the screen shows exactly the program's frame: maps (read
// only) the memfd of the frame of the program whose process id it is given
// (named toruslife-frame, open among its descriptors), reads the root window's pixels from the X server and compares the
// two. The program's own window covers the root window from its top-left
// pixel, and the frame is its image, row by row at 32 bits a pixel, and
// after it the bytes of its cell layer, one a cell of the episode's grid
// (the screen less what is left over of a cell, the cells from pixel
// (1, 1) on). A cell whose byte has its top bit set is stale: its pixels in
// the image lag, and it shows the palette index of the byte's other bits,
// in the colours of the default palette on the screen's TrueColor visual.
// Usage: toruslife_e2e_frame_on_screen PID CELLSIZE   (DISPLAY names the X server)
// Prints how many pixels differ, and how many the stale cells made; exits 0
// when none differs, 1 when some do, 2 when it cannot compare (no such
// frame, no display).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/painting/frame_painter.h"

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

// The pixel value of a colour on a TrueColor visual.
std::uint32_t truePixel(const Visual* visual, PaletteColour c)
{
    const auto place = [](unsigned long mask, std::uint8_t value) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        int bits = 0;
        while ((mask & 1) != 0) {
            mask >>= 1;
            ++bits;
        }
        return static_cast<std::uint32_t>(value >> (8 - bits)) << shift;
    };
    return place(visual->red_mask, c.red) | place(visual->green_mask, c.green) | place(visual->blue_mask, c.blue);
}

}  // namespace

int main(int argc, char** argv)
{
    const long pid = argc == 3 ? std::atol(argv[1]) : 0;
    const int cellSize = argc == 3 ? std::atoi(argv[2]) : 0;
    if (pid <= 0 || cellSize <= 0) {
        std::fputs("usage: toruslife_e2e_frame_on_screen PID CELLSIZE\n", stderr);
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
    const std::size_t imageBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (image == nullptr || image->bits_per_pixel != 32 || size < imageBytes) {
        std::fputs("the screen is no 32-bit image of the frame's size\n", stderr);
        return 2;
    }
    // The layer's grid: its first cell, covering pixel 0, starts at 1 - size.
    const int frameWidth = width - width % cellSize;
    const int frameHeight = height - height % cellSize;
    const int first = cellSize == 1 ? 0 : 1 - cellSize;
    const int columns = (frameWidth - first + cellSize - 1) / cellSize;
    const int rows = (frameHeight - first + cellSize - 1) / cellSize;
    const bool layered = cellSize > 1 && size - imageBytes >= static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    std::vector<std::uint32_t> palette(256);
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<std::size_t>(i)] = truePixel(attributes.visual, defaultPaletteColour(i));
    }
    const auto* pixels = static_cast<const std::uint32_t*>(frame);
    const auto* cells = static_cast<const std::uint8_t*>(frame) + imageBytes;
    long differing = 0;
    long stale = 0;  // pixels of stale cells
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto shown = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
            std::uint32_t painted = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            if (layered && x < frameWidth && y < frameHeight) {
                const std::uint8_t cell = cells[static_cast<std::size_t>((y - first) / cellSize) * static_cast<std::size_t>(columns) +
                                                static_cast<std::size_t>((x - first) / cellSize)];
                if ((cell & 0x80) != 0) {
                    painted = palette[cell & 0x7F];
                    ++stale;
                }
            }
            differing += shown != (painted & 0xFFFFFFu) ? 1 : 0;
        }
    }
    std::printf("%ld of %d pixels differ (%ld in stale cells)\n", differing, width * height, stale);
    XDestroyImage(image);
    XCloseDisplay(display);
    munmap(frame, size);
    return differing == 0 ? 0 : 1;
}
