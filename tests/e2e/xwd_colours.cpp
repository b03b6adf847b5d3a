// The colours of an xwd dump as a person sees them, whatever the visual:
// TrueColor pixels by their channel masks, DirectColor pixels by each
// channel's entry of the dumped colour map, the others (PseudoColor,
// StaticColor, the grey ones) by their entry. (ImageMagick reads a
// StaticColor dump by its masks, which shows reds.)
// Usage: xwd ... | toruslife_e2e_xwd_colours [X Y W H]
// Prints one line per colour, "RRGGBB COUNT" in hexadecimal and decimal, of
// the whole image or of the rectangle given; exits 2 when the dump is not
// one it can read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <vector>

namespace {

std::vector<unsigned char> dump;

std::uint32_t card32(std::size_t at)
{
    return std::uint32_t{dump[at]} << 24 | std::uint32_t{dump[at + 1]} << 16 | std::uint32_t{dump[at + 2]} << 8 |
           dump[at + 3];
}

std::uint32_t card16(std::size_t at)
{
    return std::uint32_t{dump[at]} << 8 | dump[at + 1];
}

// A channel's value in 0..255 from its mask: v of the mask's width.
std::uint32_t scaled(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0) {
        return 0;
    }
    const int shift = __builtin_ctz(mask);
    const std::uint32_t top = mask >> shift;
    return (((pixel & mask) >> shift) * 255 + top / 2) / top;
}

}  // namespace

int main(int argc, char** argv)
{
    std::cin >> std::noskipws;
    dump.assign(std::istream_iterator<unsigned char>(std::cin), std::istream_iterator<unsigned char>());
    if (dump.size() < 100) {
        std::fputs("no xwd dump on standard input\n", stderr);
        return 2;
    }
    const std::uint32_t headerSize = card32(0);
    const std::uint32_t width = card32(16);
    const std::uint32_t height = card32(20);
    const std::uint32_t byteOrder = card32(28);  // 0: least significant byte first
    const std::uint32_t bitsPerPixel = card32(44);
    const std::uint32_t bytesPerLine = card32(48);
    const std::uint32_t visualClass = card32(52);
    const std::uint32_t masks[3] = {card32(56), card32(60), card32(64)};
    const std::uint32_t colourCount = card32(76);
    const std::size_t pixelsAt = headerSize + std::size_t{colourCount} * 12;
    if (card32(8) != 2 || (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 32) ||
        dump.size() < pixelsAt + std::size_t{bytesPerLine} * height) {
        std::fputs("not a ZPixmap dump of 8, 16 or 32 bits a pixel\n", stderr);
        return 2;
    }
    std::map<std::uint32_t, std::uint32_t> entries;                   // pixel -> RRGGBB
    std::map<std::uint32_t, std::uint32_t> channelEntries[3];         // DirectColor: channel index -> value
    for (std::uint32_t i = 0; i < colourCount; ++i) {
        const std::size_t at = headerSize + std::size_t{i} * 12;
        const std::uint32_t pixel = card32(at);
        const std::uint32_t rgb[3] = {card16(at + 4) >> 8, card16(at + 6) >> 8, card16(at + 8) >> 8};
        entries[pixel] = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
        for (int c = 0; c < 3; ++c) {
            if (masks[c] != 0) {
                channelEntries[c][(pixel & masks[c]) >> __builtin_ctz(masks[c])] = rgb[c];
            }
        }
    }
    std::uint32_t x0 = 0, y0 = 0, w = width, h = height;
    if (argc == 5) {
        x0 = static_cast<std::uint32_t>(std::atoi(argv[1]));
        y0 = static_cast<std::uint32_t>(std::atoi(argv[2]));
        w = static_cast<std::uint32_t>(std::atoi(argv[3]));
        h = static_cast<std::uint32_t>(std::atoi(argv[4]));
    }
    std::map<std::uint32_t, unsigned long> counts;
    const std::uint32_t bytes = bitsPerPixel / 8;
    for (std::uint32_t y = y0; y < y0 + h && y < height; ++y) {
        for (std::uint32_t x = x0; x < x0 + w && x < width; ++x) {
            const std::size_t at = pixelsAt + std::size_t{y} * bytesPerLine + std::size_t{x} * bytes;
            std::uint32_t pixel = 0;
            for (std::uint32_t b = 0; b < bytes; ++b) {
                const std::uint32_t byte = dump[at + b];
                pixel |= byteOrder == 0 ? byte << (8 * b) : byte << (8 * (bytes - 1 - b));
            }
            std::uint32_t colour = 0;
            if (visualClass == 4) {  // TrueColor
                colour = scaled(pixel, masks[0]) << 16 | scaled(pixel, masks[1]) << 8 | scaled(pixel, masks[2]);
            } else if (visualClass == 5) {  // DirectColor
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t index = (pixel & masks[c]) >> __builtin_ctz(masks[c]);
                    colour = colour << 8 | channelEntries[c][index];
                }
            } else {
                colour = entries[pixel];
            }
            ++counts[colour];
        }
    }
    for (const auto& [colour, count] : counts) {
        std::printf("%06X %lu\n", colour, count);
    }
    return 0;
}
