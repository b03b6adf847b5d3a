/*
 * Postpones the painting of cells that arrive as bits: each changed cell is recorded as a small
 * colour code, and its pixels are stored later. pixelLayerTakes fits the layer to a row's grid and
 * gives both colours a code; it must accept a row before addPixelRow merges it, since addPixelRow
 * checks neither. bringPixelsUpToDate turns the codes into pixels through writeRow, which also
 * marks the tiles, then frees the codes; dropPixelLayer forgets them unpainted. Either way the
 * code words end up all zero, which the next grid relies on. votePixelLayer decides from the
 * passes counted whether larger cells are deferred.
 */
#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "platform/painting/pixel_layer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/painting/frame_painter.h"
#include "platform/painting/pixel_run.h"

namespace {

constexpr std::int32_t wordCells = 64;

// The first pixel row (0 to size - 1) at which a row of cells of the grid
// through `at` begins, less size when that is not 0: so that the grid's
// first row covers pixel row 0.
std::int32_t gridStart(std::int32_t at, std::int32_t size)
{
    // The remainder is taken twice because % keeps the sign of a negative at. With size 4, at 10
    // gives 2 and so a start of -2 (rows at -2, 2, 6, 10), and at -3 gives 1 and so -3.
    const std::int32_t first = ((at % size) + size) % size;
    return first == 0 ? 0 : first - size;
}

// The code of a palette index, given one if it has none (0: none left).
std::uint8_t codeFor(PixelLayer& layer, std::int32_t colour)
{
    const auto index = static_cast<std::uint8_t>(colour & 0xFF);
    // Code 0 means not stale, so four bits leave 15 codes. When all are taken, an index without
    // one gets 0 back and nothing changes.
    if (layer.codeOf[index] != 0 || layer.codesUsed == 15) {
        return layer.codeOf[index];
    }
    const auto code = static_cast<std::uint8_t>(++layer.codesUsed);
    layer.codeOf[index] = code;
    layer.indexOf[code] = index;
    return code;
}

bool sameGrid(const PixelLayer& layer, std::int32_t top, std::int32_t size, std::int32_t x)
{
    // Only a remainder of zero matters, so a top above layer.top fits as well. Testing on first
    // keeps a layer that was switched off from matching by its old size and x.
    return layer.on && size == layer.size && x == layer.x && (top - layer.top) % size == 0;
}

// Cells of two pixels and more go into the pixel layer while it defers
// them and the cell layer is off (it does not follow what is painted then).
bool deferringCells(const Frame& frame)
{
    return frame.pixelLayer.deferCells && !frame.layer.on && !frame.layer.anyStale;
}

// The code of bit k of a word's four code words.
[[gnu::always_inline]] inline unsigned codeAt(const std::uint64_t c[4], int k)
{
    return static_cast<unsigned>((c[0] >> k & 1) | (c[1] >> k & 1) << 1 | (c[2] >> k & 1) << 2 | (c[3] >> k & 1) << 3);
}

// The stale cells of row i's words from first to end - 1 written from their
// codes, their tiles marked, and the codes cleared. One-pixel cells are one
// store each; larger ones a run of pixels in each of their pixel rows
// within the frame.
void writeRow(Frame& frame, std::int32_t i, std::int32_t first, std::int32_t end, const std::uint32_t pixels[16])
{
    PixelLayer& layer = frame.pixelLayer;
    const std::int32_t size = layer.size;
    std::uint64_t* codes = layer.codes + (static_cast<std::size_t>(i) * layer.words + first) * 4;
    const std::int32_t cellTop = layer.top + i * size;
    const std::int32_t top = std::max(cellTop, 0);
    const std::int32_t bottom = std::min(cellTop + size, frame.height) - 1;
    std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(top) * frame.pitch;
    for (std::int32_t q = first; q < end; ++q, codes += 4) {
        const std::uint64_t c[4] = {codes[0], codes[1], codes[2], codes[3]};
        std::uint64_t stale = c[0] | c[1] | c[2] | c[3];
        if (stale == 0) {
            continue;
        }
        // The codes were copied to c above, so the words can be zeroed before the pixels are
        // written. This clearing lets a later grid reuse the storage without wiping it.
        codes[0] = codes[1] = codes[2] = codes[3] = 0;
        const std::int32_t left = layer.x + q * wordCells * size;  // bit 0's first pixel
        // This path does not clip: it relies on addPixelRow having masked off the cells outside
        // the frame. Larger cells may straddle an edge and are clipped below.
        if (size == 1) {
            markPixelBits(frame, top, left, stale);
            for (; stale != 0; stale &= stale - 1) {
                const int k = std::countr_zero(stale);
                row[left + k] = pixels[codeAt(c, k)];
            }
            continue;
        }
        // Each run of stale cells is one box; each cell of it a run of pixels a row.
        for (std::uint64_t runs = stale; runs != 0;) {
            const int k = std::countr_zero(runs);
            const int n = std::countr_one(runs >> k);
            const std::int32_t runLeft = std::max(left + k * size, 0);
            const std::int32_t runRight = std::min(left + (k + n) * size, frame.width) - 1;
            if (runLeft <= runRight) {
                markFrameRect(frame, runLeft, top, runRight, bottom);
            }
            // Clears the run just marked: from runs 1101100 in binary, k is 2 and n is 2, leaving
            // 1100000. A full word has n 64, and shifting by 64 would be undefined, so it is
            // handled apart.
            runs = n == 64 ? 0 : runs & ~(((std::uint64_t{1} << n) - 1) << k);
        }
        for (; stale != 0; stale &= stale - 1) {
            const int k = std::countr_zero(stale);
            const std::int32_t cellLeft = std::max(left + k * size, 0);
            // A cell cut by the left edge keeps its visible part: of size 3 starting at pixel -1,
            // it is painted from 0 with a count of 2.
            const std::int32_t count = std::min(left + (k + 1) * size, frame.width) - cellLeft;
            if (count <= 0) {
                continue;
            }
            const std::uint32_t pixel = pixels[codeAt(c, k)];
            std::uint32_t* at = row + cellLeft;
            for (std::int32_t y = top; y <= bottom; ++y, at += frame.pitch) {
                storePixelRun(at, count, pixel);
            }
        }
    }
}

}  // namespace

// Tells, without changing the layer, whether a row can go in while the stale cells stay where they
// are. Cells of two pixels and more get a plain no while they are not being deferred.
bool pixelLayerHolds(const Frame& frame, std::int32_t top, std::int32_t size, std::int32_t x,
                     std::int32_t liveColour, std::int32_t deadColour)
{
    const PixelLayer& layer = frame.pixelLayer;
    if (size > 1 && !deferringCells(frame)) {
        return false;
    }
    if (!sameGrid(layer, top, size, x)) {
        // Moving to another grid writes out what is stale first, so it costs nothing only when
        // nothing is.
        return !layer.anyStale;
    }
    const bool liveHasCode = layer.codeOf[static_cast<std::size_t>(liveColour & 0xFF)] != 0;
    const bool deadHasCode = layer.codeOf[static_cast<std::size_t>(deadColour & 0xFF)] != 0;
    // Counts the new codes needed, with equal colours sharing one. With 14 codes used, two
    // different new colours would need 16 and fail, while one new colour used for both just fits.
    const std::int32_t missing = (liveHasCode ? 0 : 1) + (deadHasCode || (deadColour & 0xFF) == (liveColour & 0xFF) ? 0 : 1);
    return frame.pixels != nullptr && layer.codesUsed + missing <= 15;
}

bool pixelLayerTakes(Frame& frame, std::int32_t top, std::int32_t size, std::int32_t x, std::int32_t liveColour,
                     std::int32_t deadColour)
{
    PixelLayer& layer = frame.pixelLayer;
    if (frame.pixels == nullptr || size < 1 || x >= frame.width || top >= frame.height || top + size <= 0) {
        return false;
    }
    if (size > 1 && !deferringCells(frame)) {
        // Larger cells are no longer deferred, so what the layer still holds must reach the target
        // before newer cells are painted there directly, or the older ones would later overwrite
        // them.
        if (layer.on) {
            bringPixelsUpToDate(frame);
            layer.on = false;
        }
        return false;
    }
    if (!sameGrid(layer, top, size, x)) {
        // The stale codes are laid out for the old grid, so they have to be written before size,
        // x, top or words change.
        bringPixelsUpToDate(frame);
        layer.on = true;
        layer.size = size;
        layer.x = x;
        layer.top = gridStart(top, size);
        // Both counts round up so that partly visible cells are covered: height 10, top -2 and
        // size 4 give 15 / 4 = 3 rows. As x lies below the frame's width, there is at least one
        // word.
        layer.rows = (frame.height - layer.top + size - 1) / size;
        layer.words = (frame.width - x + wordCells * size - 1) / (wordCells * size);
        const std::size_t words = static_cast<std::size_t>(layer.words) * static_cast<std::size_t>(layer.rows);
        // Storage only grows. When it is large enough it is reused as it is, its codes being zero
        // already; the 8 spare words leave room to start on a 64-byte boundary (an address 16 past
        // one skips 48 bytes, 6 words).
        if (layer.storage.size() < words * 4 + 8) {
            layer.storage.assign(words * 4 + 8, 0);
            const auto address = reinterpret_cast<std::uintptr_t>(layer.storage.data());
            layer.codes = layer.storage.data() + (64 - address % 64) % 64 / sizeof(std::uint64_t);
        }
        // First at words and end at 0 is the empty range, ready for the min and max in
        // addPixelRow.
        layer.staleFirst.assign(static_cast<std::size_t>(layer.rows), layer.words);
        layer.staleEnd.assign(static_cast<std::size_t>(layer.rows), 0);
    }
    if (codeFor(layer, liveColour) == 0 || codeFor(layer, deadColour) == 0) {
        bringPixelsUpToDate(frame);  // frees every code
        // Both colours ask again, as writing out also freed any code the live colour had just been
        // given. With all 15 free, neither can fail.
        codeFor(layer, liveColour);
        codeFor(layer, deadColour);
    }
    return true;
}

// Merges one row's changed cells into the codes, 64 at a time, and returns whether any lay within
// the frame. No tile is marked here; that waits until writeRow stores the pixels.
bool addPixelRow(Frame& frame, std::int32_t top, const ChangedRow& changes, std::int32_t liveColour,
                 std::int32_t deadColour)
{
    typedef std::uint64_t TwoWords __attribute__((vector_size(16)));
    PixelLayer& layer = frame.pixelLayer;
    const std::int32_t size = layer.size;
    const std::int32_t i = (top - layer.top) / size;
    const unsigned live = layer.codeOf[static_cast<std::size_t>(liveColour & 0xFF)];
    const unsigned dead = layer.codeOf[static_cast<std::size_t>(deadColour & 0xFF)];
    // Per code word b, all ones where bit b of the code is set.
    const auto ones = [](unsigned code, unsigned b) { return 0 - static_cast<std::uint64_t>(code >> b & 1); };
    const TwoWords live01 = {ones(live, 0), ones(live, 1)};
    const TwoWords live23 = {ones(live, 2), ones(live, 3)};
    const TwoWords dead01 = {ones(dead, 0), ones(dead, 1)};
    const TwoWords dead23 = {ones(dead, 2), ones(dead, 3)};
    // The first word loses the cells wholly left of pixel 0, the last those
    // wholly past the frame.
    const std::int32_t end = std::min(changes.end, layer.words);
    const std::int32_t lastWord = layer.words - 1;
    const std::int32_t lastLeft = layer.x + lastWord * wordCells * size;
    // A frame 100 wide with x 0 and size 1 has two words; the last starts at pixel 64 and keeps
    // its low 36 bits.
    const std::int32_t pastLast = (frame.width - lastLeft + size - 1) / size;  // cells of the last word in the frame, 1 to 64
    const std::uint64_t lastMask = pastLast >= wordCells ? ~std::uint64_t{0} : (std::uint64_t{1} << pastLast) - 1;
    // Division rounds down, so a cell partly in view stays: x -7 with size 3 drops two cells, and
    // the third, covering pixels -1 to 1, is kept.
    const std::int32_t beforeFirst = layer.x >= 0 ? 0 : (-layer.x) / size;  // cells of word 0 wholly left of pixel 0
    const std::uint64_t firstMask = beforeFirst >= wordCells ? 0 : ~std::uint64_t{0} << beforeFirst;
    std::uint64_t* codes = layer.codes + static_cast<std::size_t>(i) * layer.words * 4;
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
        // All four bits of a changed cell are replaced, so a cell already stale keeps just its
        // newest colour. Both codes are nonzero, so every changed cell reads as stale afterwards.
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
    std::int32_t& staleFirst = layer.staleFirst[static_cast<std::size_t>(i)];
    std::int32_t& staleEnd = layer.staleEnd[static_cast<std::size_t>(i)];
    // The range may take in words with nothing stale between two changes; writeRow skips those.
    staleFirst = std::min(staleFirst, first);
    staleEnd = std::max(staleEnd, after);
    layer.anyStale = true;
    return true;
}

// Fetches, for writing, the codes of the row of cells two below top, ahead of its merge. It
// divides by layer.size, so a grid must have been set.
void prefetchPixelRow(const Frame& frame, std::int32_t top)
{
    const PixelLayer& layer = frame.pixelLayer;
    const std::int32_t i = (top - layer.top) / layer.size + 2;
    if (i < 0 || i >= layer.rows) {
        return;
    }
    const char* codes = reinterpret_cast<const char*>(layer.codes + static_cast<std::size_t>(i) * layer.words * 4);
    const std::size_t bytes = static_cast<std::size_t>(layer.words) * 32;
    for (std::size_t k = 0; k < bytes; k += 64) {
        __builtin_prefetch(codes + k, 1);
    }
}

void notePixelRowPass(Frame& frame, std::int32_t top)
{
    PixelLayer& layer = frame.pixelLayer;
    // Tops 0, 4, 8, 0, 4 count as two passes: the return to 0 starts the second.
    if (layer.passes == 0 || top <= layer.lastTop) {
        ++layer.passes;
    }
    layer.lastTop = top;
}

void votePixelLayer(Frame& frame)
{
    PixelLayer& layer = frame.pixelLayer;
    if (layer.passes == 0) {
        return;  // a title alone says nothing
    }
    const bool defer = layer.passes >= 2;
    layer.passes = 0;
    if (defer == layer.deferCells) {
        layer.votes = 0;
    } else if (++layer.votes == 4) {
        layer.votes = 0;
        // Only the wish changes here. A layer already holding larger cells is written out and
        // turned off when pixelLayerTakes sees the next row.
        layer.deferCells = defer;
    }
}

void bringPixelsUpToDate(Frame& frame)
{
    PixelLayer& layer = frame.pixelLayer;
    if (layer.anyStale) {
        std::uint32_t pixels[16] = {};
        for (std::int32_t code = 1; code <= layer.codesUsed; ++code) {
            // The layer stores palette indices, so the colours are those in the frame's table now,
            // not when the cells were added.
            pixels[code] = frame.colours[layer.indexOf[static_cast<std::size_t>(code)]];
        }
        for (std::int32_t i = 0; i < layer.rows; ++i) {
            std::int32_t& first = layer.staleFirst[static_cast<std::size_t>(i)];
            std::int32_t& end = layer.staleEnd[static_cast<std::size_t>(i)];
            if (first < end) {
                writeRow(frame, i, first, end, pixels);
            }
            first = layer.words;
            end = 0;
        }
        layer.anyStale = false;
    }
    // No cell holds a code any more, so all can be given out afresh. The grid stays on for further
    // rows.
    for (std::int32_t code = 1; code <= layer.codesUsed; ++code) {
        layer.codeOf[layer.indexOf[static_cast<std::size_t>(code)]] = 0;
    }
    layer.codesUsed = 0;
}

// Discards the stale cells without storing a pixel or marking a tile, so it suits only a target
// whose old contents no longer matter.
void dropPixelLayer(Frame& frame)
{
    PixelLayer& layer = frame.pixelLayer;
    if (layer.anyStale) {
        // The codes must really be zeroed: pixelLayerTakes may reuse this storage for another
        // grid, where leftovers would show up as stale cells.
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
