/*
 * Turns the palette's colours into pixel values for one window and keeps track of the colour cells
 * allocated for it. windowPalettePixels drops the cells of the call before, then computes pixels
 * from the masks on a TrueColor visual, or allocates cells on a mapped one and falls back on
 * nearestColour among the map's entries. The cells, their map and their connection stay in
 * file-wide state until releaseWindowPalette, so one window's palette is held at a time.
 */
#include "platform/x11/x11_colours.h"

#include <vector>

namespace {

Display* paletteDisplay = nullptr;      // the connection the cells below were allocated on
Colormap paletteMap = None;             // the map they are in
std::vector<unsigned long> paletteCells; // the allocated cells, to free

// A TrueColor channel: c (0..255) as the mask's value, rounded.
std::uint32_t channelPixel(unsigned long mask, std::uint8_t c)
{
    // Counting the trailing zeros of 0 is undefined, so a channel without a mask adds nothing to
    // the pixel.
    if (mask == 0) {
        return 0;
    }
    const int shift = __builtin_ctzl(mask);
    const unsigned long top = mask >> shift;  // 2^bits - 1
    // Adding 127 before the division rounds to the nearest: with a 5-bit mask top is 31, and c =
    // 128 gives (3968 + 127) / 255 = 16 for an exact 15.56.
    return static_cast<std::uint32_t>(((c * top + 127) / 255) << shift);
}

}  // namespace

int nearestColour(const std::uint8_t (*choices)[3], int count, const std::uint8_t (&colour)[3])
{
    int nearest = 0;
    // Negative while nothing is chosen, so the first choice is taken whatever its distance. With a
    // count of 0 the result is still 0.
    long best = -1;
    for (int i = 0; i < count; ++i) {
        long distance = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const long d = long{choices[i][channel]} - colour[channel];
            distance += d * d;
        }
        if (best < 0 || distance < best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

bool windowPalettePixels(Display* display, Window window, bool ownWindow, const std::uint8_t (*colours)[3], int count,
                         int allocated, std::uint32_t* pixels, std::string& error)
{
    // Comes before anything else, as the old cells can be freed only while their connection and
    // map are still recorded.
    releaseWindowPalette();
    XWindowAttributes attributes;
    if (display == nullptr || XGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr) {
        error = "the X window has gone";
        return false;
    }
    const Visual* visual = attributes.visual;
    if (visual->c_class == StaticGray || visual->c_class == GrayScale) {
        error = "the X screen shows no colours (its visual is grey only)";
        return false;
    }
    // TrueColor needs no cells, but the function does not return yet: the exchange of the colour
    // map below applies to this visual too.
    if (visual->c_class == TrueColor) {
        for (int i = 0; i < count; ++i) {
            pixels[i] = channelPixel(visual->red_mask, colours[i][0]) | channelPixel(visual->green_mask, colours[i][1]) |
                        channelPixel(visual->blue_mask, colours[i][2]);
        }
    }
    Screen* screen = attributes.screen;
    Colormap map = attributes.colormap;
    if (ownWindow && map != DefaultColormapOfScreen(screen) && attributes.visual == DefaultVisualOfScreen(screen)) {
        // SDL made this map for the window and never frees it: one map an
        // episode would pile up in the X server.
        XSetWindowColormap(display, window, DefaultColormapOfScreen(screen));
        // The window has the default map by now; freeing a map that a window still uses would
        // leave that window with none.
        if (map != None) {
            XFreeColormap(display, map);
        }
        map = DefaultColormapOfScreen(screen);
    }
    if (visual->c_class == TrueColor) {
        return true;
    }
    if (map == None) {
        error = "the X window has no colour map";
        return false;
    }
    paletteDisplay = display;
    paletteMap = map;
    std::vector<XColor> cells;  // the whole map, read once a colour finds no free cell
    std::vector<std::uint8_t> cellColours;
    for (int i = 0; i < allocated && i < count; ++i) {
        XColor colour{};
        // The factor 257 spreads 0..255 over X's 16-bit range with both ends exact: 255 becomes
        // 65535, and 128 becomes 0x8080.
        colour.red = static_cast<unsigned short>(colours[i][0] * 257);
        colour.green = static_cast<unsigned short>(colours[i][1] * 257);
        colour.blue = static_cast<unsigned short>(colours[i][2] * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        if (XAllocColor(display, map, &colour) != 0) {
            pixels[i] = static_cast<std::uint32_t>(colour.pixel);
            paletteCells.push_back(colour.pixel);
            continue;
        }
        if (cells.empty()) {
            // A DirectColor map's entries are per channel: entry k holds the
            // k-th value of each, and a pixel picks one for each channel.
            const int entries = visual->map_entries;
            cells.resize(static_cast<std::size_t>(entries));
            for (int cell = 0; cell < entries; ++cell) {
                const auto k = static_cast<unsigned long>(cell);
                // With the masks 0xF00, 0x0F0 and 0x00F, entry 5 of a DirectColor map is asked for
                // as pixel 0x555, which reads entry 5 in all three channels.
                cells[static_cast<std::size_t>(cell)].pixel =
                    visual->c_class != DirectColor
                        ? k
                        : ((k << __builtin_ctzl(visual->red_mask)) & visual->red_mask) |
                              ((k << __builtin_ctzl(visual->green_mask)) & visual->green_mask) |
                              ((k << __builtin_ctzl(visual->blue_mask)) & visual->blue_mask);
            }
            XQueryColors(display, map, cells.data(), entries);
            cellColours.resize(cells.size() * 3);
            for (std::size_t cell = 0; cell < cells.size(); ++cell) {
                // The upper 8 of X's 16 bits bring the channel back to the palette's scale: 0x8080
                // gives 128.
                cellColours[3 * cell] = static_cast<std::uint8_t>(cells[cell].red >> 8);
                cellColours[3 * cell + 1] = static_cast<std::uint8_t>(cells[cell].green >> 8);
                cellColours[3 * cell + 2] = static_cast<std::uint8_t>(cells[cell].blue >> 8);
            }
        }
        const auto* choices = reinterpret_cast<const std::uint8_t(*)[3]>(cellColours.data());
        // The borrowed pixel stays out of paletteCells: it was not allocated here, and only
        // allocated cells may be freed.
        pixels[i] = static_cast<std::uint32_t>(cells[static_cast<std::size_t>(
                                                          nearestColour(choices, static_cast<int>(cells.size()), colours[i]))]
                                                   .pixel);
    }
    for (int i = allocated; i < count; ++i) {
        // The nearest is sought among the wanted colours, not those the map really shows; its
        // pixel is then shared, so the allocating loop must have run first.
        pixels[i] = pixels[nearestColour(colours, allocated, colours[i])];
    }
    return true;
}

void releaseWindowPalette()
{
    // On TrueColor nothing was recorded and nothing is freed. The reset below makes a second call
    // harmless, as no cell is freed twice.
    if (paletteDisplay != nullptr && !paletteCells.empty()) {
        XFreeColors(paletteDisplay, paletteMap, paletteCells.data(), static_cast<int>(paletteCells.size()), 0);
    }
    paletteDisplay = nullptr;
    paletteMap = None;
    paletteCells.clear();
}
