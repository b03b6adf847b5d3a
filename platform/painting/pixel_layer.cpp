#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "platform/painting/pixel_layer.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
    std::uint64_t* codes = layer.codes + (static_cast<std::size_t>(y) * layer.words + first) * 4;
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
        if (layer.storage.size() != words * 4 + 8) {
            layer.storage.assign(words * 4 + 8, 0);
            const auto address = reinterpret_cast<std::uintptr_t>(layer.storage.data());
            layer.codes = layer.storage.data() + (64 - address % 64) % 64 / sizeof(std::uint64_t);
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

bool addPixelRow(Frame& frame, std::int32_t y, const ChangedRow& changes, std::int32_t liveColour,
                 std::int32_t deadColour)
{
    typedef std::uint64_t TwoWords __attribute__((vector_size(16)));
    PixelLayer& layer = frame.pixelLayer;
    const unsigned live = layer.codeOf[static_cast<std::size_t>(liveColour & 0xFF)];
    const unsigned dead = layer.codeOf[static_cast<std::size_t>(deadColour & 0xFF)];
    // Per code word b, all ones where bit b of the code is set.
    const auto ones = [](unsigned code, unsigned b) { return 0 - static_cast<std::uint64_t>(code >> b & 1); };
    const TwoWords live01 = {ones(live, 0), ones(live, 1)};
    const TwoWords live23 = {ones(live, 2), ones(live, 3)};
    const TwoWords dead01 = {ones(dead, 0), ones(dead, 1)};
    const TwoWords dead23 = {ones(dead, 2), ones(dead, 3)};
    // The first word loses the bits left of pixel 0, the last those past the frame.
    const std::int32_t end = std::min(changes.end, layer.words);
    const std::int32_t lastWord = layer.words - 1;
    const std::int32_t pastLast = frame.width - layer.x - lastWord * wordPixels;  // 1 to 64
    const std::uint64_t lastMask = pastLast >= wordPixels ? ~std::uint64_t{0} : (std::uint64_t{1} << pastLast) - 1;
    const std::uint64_t firstMask = layer.x >= 0 ? ~std::uint64_t{0} : layer.x <= -wordPixels ? 0 : ~std::uint64_t{0} << -layer.x;
    std::uint64_t* codes = layer.codes + static_cast<std::size_t>(y) * layer.words * 4;
    std::int32_t first = end;
    std::int32_t after = 0;
    for (std::int32_t q = changes.first; q < end; ++q) {
        std::uint64_t bits = changes.changed[q];
        if (q == 0) {
            bits &= firstMask;
        }
        if (q == lastWord) {
            bits &= lastMask;
        }
        if (bits == 0) {
            continue;
        }
        const std::uint64_t now = changes.now[q];
        const TwoWords changed = {bits, bits};
        const TwoWords born = changed & now;
        const TwoWords died = changed & ~now;
        TwoWords c01;
        TwoWords c23;
        std::memcpy(&c01, codes + q * 4, sizeof c01);
        std::memcpy(&c23, codes + q * 4 + 2, sizeof c23);
        c01 = (c01 & ~changed) | (born & live01) | (died & dead01);
        c23 = (c23 & ~changed) | (born & live23) | (died & dead23);
        std::memcpy(codes + q * 4, &c01, sizeof c01);
        std::memcpy(codes + q * 4 + 2, &c23, sizeof c23);
        first = std::min(first, q);
        after = q + 1;
    }
    if (first >= after) {
        return false;
    }
    std::int32_t& staleFirst = layer.staleFirst[static_cast<std::size_t>(y)];
    std::int32_t& staleEnd = layer.staleEnd[static_cast<std::size_t>(y)];
    staleFirst = std::min(staleFirst, first);
    staleEnd = std::max(staleEnd, after);
    layer.anyStale = true;
    return true;
}

void prefetchPixelRow(const Frame& frame, std::int32_t y)
{
    const PixelLayer& layer = frame.pixelLayer;
    if (y < 0 || y >= frame.height) {
        return;
    }
    const char* codes = reinterpret_cast<const char*>(layer.codes + static_cast<std::size_t>(y) * layer.words * 4);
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
        std::fill(layer.storage.begin(), layer.storage.end(), std::uint64_t{0});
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
