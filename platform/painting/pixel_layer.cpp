#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "platform/painting/pixel_layer.h"

#include <algorithm>
#include <bit>

#include "platform/painting/frame_painter.h"

namespace {

constexpr std::int32_t wordPixels = 64;

// The code of a palette index, given one if it has none (0: none left).
std::uint8_t codeFor(PixelLayer& layer, std::int32_t colour)
{
    const auto index = static_cast<std::uint8_t>(colour & 0xFF);
    if (layer.codeOf[index] != 0 || layer.codesUsed == 15) {
        return layer.codeOf[index];
    }
    const auto code = static_cast<std::uint8_t>(++layer.codesUsed);
    layer.codeOf[index] = code;
    layer.indexOf[code] = index;
    return code;
}

// The pixels of a row's stale words from first to end - 1 written from
// their codes, and the codes cleared.
void writeRow(Frame& frame, std::int32_t y, std::int32_t first, std::int32_t end, const std::uint32_t pixels[16])
{
    PixelLayer& layer = frame.pixelLayer;
    std::uint64_t* codes = layer.codes.data() + (static_cast<std::size_t>(y) * layer.words + first) * 4;
    std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch + layer.x;
    for (std::int32_t q = first; q < end; ++q, codes += 4) {
        const std::uint64_t c0 = codes[0];
        const std::uint64_t c1 = codes[1];
        const std::uint64_t c2 = codes[2];
        const std::uint64_t c3 = codes[3];
        std::uint64_t stale = c0 | c1 | c2 | c3;
        if (stale == 0) {
            continue;
        }
        codes[0] = codes[1] = codes[2] = codes[3] = 0;
        std::uint32_t* pixel = row + q * wordPixels;
        markPixelBits(frame, y, layer.x + q * wordPixels, stale);
        for (; stale != 0; stale &= stale - 1) {
            const int k = std::countr_zero(stale);
            const unsigned code = static_cast<unsigned>((c0 >> k & 1) | (c1 >> k & 1) << 1 | (c2 >> k & 1) << 2 |
                                                        (c3 >> k & 1) << 3);
            pixel[k] = pixels[code];
        }
    }
}

}  // namespace

bool pixelLayerHolds(const Frame& frame, std::int32_t x, std::int32_t liveColour, std::int32_t deadColour)
{
    const PixelLayer& layer = frame.pixelLayer;
    const bool liveHasCode = layer.codeOf[static_cast<std::size_t>(liveColour & 0xFF)] != 0;
    const bool deadHasCode = layer.codeOf[static_cast<std::size_t>(deadColour & 0xFF)] != 0;
    const std::int32_t missing = (liveHasCode ? 0 : 1) + (deadHasCode || (deadColour & 0xFF) == (liveColour & 0xFF) ? 0 : 1);
    return frame.pixels != nullptr && layer.on && x == layer.x && layer.codesUsed + missing <= 15;
}

bool pixelLayerTakes(Frame& frame, std::int32_t x, std::int32_t liveColour, std::int32_t deadColour)
{
    PixelLayer& layer = frame.pixelLayer;
    if (frame.pixels == nullptr || x >= frame.width || frame.height <= 0) {
        return false;
    }
    if (!layer.on || x != layer.x) {
        bringPixelsUpToDate(frame);
        layer.on = true;
        layer.x = x;
        layer.words = (frame.width - x + wordPixels - 1) / wordPixels;
        const std::size_t words = static_cast<std::size_t>(layer.words) * static_cast<std::size_t>(frame.height);
        if (layer.codes.size() != words * 4) {
            layer.codes.assign(words * 4, 0);
        }
        layer.staleFirst.assign(static_cast<std::size_t>(frame.height), layer.words);
        layer.staleEnd.assign(static_cast<std::size_t>(frame.height), 0);
    }
    if (codeFor(layer, liveColour) == 0 || codeFor(layer, deadColour) == 0) {
        bringPixelsUpToDate(frame);  // frees every code
        codeFor(layer, liveColour);
        codeFor(layer, deadColour);
    }
    return true;
}

void addPixelBits(Frame& frame, std::int32_t y, std::int32_t q, std::uint64_t changed, std::uint64_t now,
                  std::int32_t liveColour, std::int32_t deadColour)
{
    PixelLayer& layer = frame.pixelLayer;
    const unsigned live = layer.codeOf[static_cast<std::size_t>(liveColour & 0xFF)];
    const unsigned dead = layer.codeOf[static_cast<std::size_t>(deadColour & 0xFF)];
    const std::uint64_t born = changed & now;
    const std::uint64_t died = changed & ~now;
    std::uint64_t* codes = layer.codes.data() + (static_cast<std::size_t>(y) * layer.words + q) * 4;
    for (unsigned b = 0; b < 4; ++b) {
        codes[b] = (codes[b] & ~changed) | (born & (0 - static_cast<std::uint64_t>(live >> b & 1))) |
                   (died & (0 - static_cast<std::uint64_t>(dead >> b & 1)));
    }
    std::int32_t& first = layer.staleFirst[static_cast<std::size_t>(y)];
    std::int32_t& end = layer.staleEnd[static_cast<std::size_t>(y)];
    first = std::min(first, q);
    end = std::max(end, q + 1);
    layer.anyStale = true;
}

void prefetchPixelRow(const Frame& frame, std::int32_t y)
{
    const PixelLayer& layer = frame.pixelLayer;
    if (y < 0 || y >= frame.height) {
        return;
    }
    const char* codes = reinterpret_cast<const char*>(layer.codes.data() + static_cast<std::size_t>(y) * layer.words * 4);
    const std::size_t bytes = static_cast<std::size_t>(layer.words) * 32;
    for (std::size_t k = 0; k < bytes; k += 64) {
        __builtin_prefetch(codes + k, 1);
    }
}

void bringPixelsUpToDate(Frame& frame)
{
    PixelLayer& layer = frame.pixelLayer;
    if (layer.anyStale) {
        std::uint32_t pixels[16] = {};
        for (std::int32_t code = 1; code <= layer.codesUsed; ++code) {
            pixels[code] = frame.colours[layer.indexOf[static_cast<std::size_t>(code)]];
        }
        for (std::int32_t y = 0; y < frame.height; ++y) {
            std::int32_t& first = layer.staleFirst[static_cast<std::size_t>(y)];
            std::int32_t& end = layer.staleEnd[static_cast<std::size_t>(y)];
            if (first < end) {
                writeRow(frame, y, first, end, pixels);
            }
            first = layer.words;
            end = 0;
        }
        layer.anyStale = false;
    }
    for (std::int32_t code = 1; code <= layer.codesUsed; ++code) {
        layer.codeOf[layer.indexOf[static_cast<std::size_t>(code)]] = 0;
    }
    layer.codesUsed = 0;
}

void dropPixelLayer(Frame& frame)
{
    PixelLayer& layer = frame.pixelLayer;
    if (layer.anyStale) {
        std::fill(layer.codes.begin(), layer.codes.end(), std::uint64_t{0});
        std::fill(layer.staleFirst.begin(), layer.staleFirst.end(), layer.words);
        std::fill(layer.staleEnd.begin(), layer.staleEnd.end(), 0);
        layer.anyStale = false;
    }
    for (std::int32_t code = 1; code <= layer.codesUsed; ++code) {
        layer.codeOf[layer.indexOf[static_cast<std::size_t>(code)]] = 0;
    }
    layer.codesUsed = 0;
    layer.on = false;
}
