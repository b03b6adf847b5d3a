#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "platform/painting/frame_painter.h"
#include "platform/painting/pixel_run.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/change_pass.h"
#include "platform/painting/cell_layer.h"
#include "platform/painting/pixel_layer.h"

namespace {

constexpr std::int32_t stretchPixels = 64;  // cells in a word of ChangedRow, one pixel each at cell size 1

std::vector<std::size_t> openRects;  // drain scratch: rectangles that reach down to the tile row before
std::vector<std::size_t> nextOpen;   // drain scratch: those that reach down to this one
std::vector<CellRun> bitRuns;        // fillFrameCellBits scratch: a row's runs of changed cells

bool painted(TileBox box)
{
    return box[0] != 255;
}

void addToBox(TileBox& box, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    constexpr std::int32_t last = frameTileSize - 1;
    const TileBox add = {static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(top),
                         static_cast<std::uint8_t>(last - right), static_cast<std::uint8_t>(last - bottom)};
    box = box < add ? box : add;
}

// Adds the rectangle, within the frame, to the boxes (tileColumns across,
// row-major) of the tiles it touches, and marks their tile rows.
void markTilesAcross(TileBox* tiles, std::uint8_t* tileRows, std::int32_t tileColumns, std::int32_t left,
                     std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    constexpr std::int32_t last = frameTileSize - 1;
    const std::int32_t firstColumn = left >> frameTileShift;
    const std::int32_t lastColumn = right >> frameTileShift;
    const std::int32_t firstRow = top >> frameTileShift;
    const std::int32_t lastRow = bottom >> frameTileShift;
    TileBox* row = tiles + static_cast<std::ptrdiff_t>(firstRow) * tileColumns;
    for (std::int32_t tileRow = firstRow; tileRow <= lastRow; ++tileRow) {
        const std::int32_t boxTop = tileRow == firstRow ? top & last : 0;
        const std::int32_t boxBottom = tileRow == lastRow ? bottom & last : last;
        for (std::int32_t column = firstColumn; column <= lastColumn; ++column) {
            addToBox(row[column], column == firstColumn ? left & last : 0, boxTop,
                     column == lastColumn ? right & last : last, boxBottom);
        }
        tileRows[static_cast<std::size_t>(tileRow)] = 1;
        row += tileColumns;
    }
}

// As markTilesAcross, the rectangle within one tile (as most cells are) without a loop.
[[gnu::always_inline]] inline void markTiles(TileBox* tiles, std::uint8_t* tileRows, std::int32_t tileColumns,
                                             std::int32_t left, std::int32_t top, std::int32_t right,
                                             std::int32_t bottom)
{
    constexpr std::int32_t last = frameTileSize - 1;
    if (((left ^ right) | (top ^ bottom)) >> frameTileShift == 0) {
        addToBox(tiles[static_cast<std::size_t>((top >> frameTileShift) * tileColumns + (left >> frameTileShift))],
                 left & last, top & last, right & last, bottom & last);
        tileRows[static_cast<std::size_t>(top >> frameTileShift)] = 1;
        return;
    }
    markTilesAcross(tiles, tileRows, tileColumns, left, top, right, bottom);
}

// Adds a fill to the spans while they stay exact: it widens the last span
// when it continues it in the same row of cells and colour, or starts a new
// one to its right or in a row of cells below; anything else (a fill above
// or overlapping, one more than the limit) leaves only the boxes until the
// next drain.
// The spans are so YX-banded: sorted by top then left, and every span that
// meets a pixel row has the same top and height.
[[gnu::always_inline]] inline void addSpan(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
             std::uint32_t pixel)
{
    if (!frame.spansExact) {
        return;
    }
    if (!frame.spans.empty()) {
        FrameSpan& last = frame.spans.back();
        const std::int32_t lastRight = last.x + last.w;
        if (top == last.y && height == last.h) {
            if (left == lastRight && pixel == last.pixel) {
                last.w = static_cast<std::int16_t>(last.w + width);
                return;
            }
            if (left < lastRight) {
                frame.spansExact = false;
                return;
            }
        } else if (top < last.y + last.h) {
            frame.spansExact = false;
            return;
        }
    }
    if (frame.spans.size() >= frame.spanLimit) {
        frame.spansExact = false;
        return;
    }
    frame.spans.push_back({static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                           static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), pixel});
}

}  // namespace

PaletteColour defaultPaletteColour(std::int32_t index)
{
    static constexpr std::uint8_t cga[16][3] = {
        {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
    };
    const std::int32_t i = index & 0xFF;
    if (i < 16) {
        return {cga[i][0], cga[i][1], cga[i][2]};
    }
    if (i < 232) {
        const std::int32_t cube = i - 16;
        return {static_cast<std::uint8_t>(cube / 36 * 51), static_cast<std::uint8_t>(cube / 6 % 6 * 51),
                static_cast<std::uint8_t>(cube % 6 * 51)};
    }
    const auto grey = static_cast<std::uint8_t>(8 + (i - 232) * 10);
    return {grey, grey, grey};
}

void attachFrame(Frame& frame, std::uint32_t* pixels, std::int32_t pitch, std::int32_t targetWidth,
                 std::int32_t targetHeight, std::int32_t width, std::int32_t height)
{
    if (pixels == nullptr || targetWidth <= 0 || targetHeight <= 0) {
        frame.pixels = nullptr;
        frame.pitch = 0;
        targetWidth = targetHeight = width = height = 0;
    } else {
        frame.pixels = pixels;
        frame.pitch = pitch;
    }
    frame.targetWidth = targetWidth;
    frame.targetHeight = targetHeight;
    frame.width = std::clamp(width, 0, targetWidth);
    frame.height = std::clamp(height, 0, targetHeight);
    frame.tileColumns = (targetWidth + frameTileSize - 1) >> frameTileShift;
    frame.tileRows = (targetHeight + frameTileSize - 1) >> frameTileShift;
    frame.dirtyTiles.assign(static_cast<std::size_t>(frame.tileColumns) * static_cast<std::size_t>(frame.tileRows), cleanTile);
    frame.dirtyTileRows.assign(static_cast<std::size_t>(frame.tileRows), 0);
    frame.anyDirty = false;
    frame.layer.size = 0;
    frame.layer.wholeCells = false;
    frame.layer.on = false;
    frame.layer.deferPixels = false;
    frame.layer.votes = 0;
    frame.layer.anyStale = false;
    frame.layer.staleTiles.assign(frame.dirtyTiles.size(), cleanTile);
    frame.layer.staleTileRows.assign(frame.dirtyTileRows.size(), 0);
    frame.layer.cells = nullptr;
    lendCellStorage(frame, nullptr, 0);
    dropPixelLayer(frame);
    frame.pixelLayer.deferCells = false;
    frame.pixelLayer.votes = 0;
    frame.pixelLayer.passes = 0;
    markFrameDirty(frame);
}

namespace {

// Records a fill already clipped to the frame, whose pixels are painted or
// are in the cell layer: in the spans and the boxes of its tiles.
[[gnu::always_inline]] inline void noteFill(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t right,
                                            std::int32_t bottom, std::uint32_t pixel)
{
    addSpan(frame, left, top, right - left + 1, bottom - top + 1, pixel);
    markTiles(frame.dirtyTiles.data(), frame.dirtyTileRows.data(), frame.tileColumns, left, top, right, bottom);
    frame.anyDirty = true;
}

// The pixels of a rectangle already clipped to the frame.
[[gnu::always_inline]] inline void storeRect(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t right,
                                             std::int32_t bottom, std::uint32_t pixel)
{
    std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(top) * frame.pitch + left;
    const std::int32_t width = right - left + 1;
    const std::int32_t height = bottom - top + 1;
    if (width >= 2 && width <= 8) {
        // A cell of cell size 2 to 8: each row as two stores of 8 or 16
        // bytes that overlap in the middle, no loop across the row.
        const std::uint64_t two = pixel | static_cast<std::uint64_t>(pixel) << 32;
        const std::uint64_t four[2] = {two, two};
        for (std::int32_t y = 0; y < height; ++y) {
            if (width <= 4) {
                std::memcpy(row, &two, 8);
                std::memcpy(row + width - 2, &two, 8);
            } else {
                std::memcpy(row, four, 16);
                std::memcpy(row + width - 4, four, 16);
            }
            row += frame.pitch;
        }
    } else {
        for (std::int32_t y = 0; y < height; ++y) {
            std::fill_n(row, width, pixel);
            row += frame.pitch;
        }
    }
}

// A fill already clipped to the frame, in a pixel of the target's format.
[[gnu::always_inline]] inline void fillClipped(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t right,
                                               std::int32_t bottom, std::uint32_t pixel)
{
    if (left == right && top == bottom) {
        // A cell of one pixel, the most common fill of all at cell size 1.
        frame.pixels[static_cast<std::ptrdiff_t>(top) * frame.pitch + left] = pixel;
        // Its box grows by the pixel: once a cell-size-1 episode settles,
        // a tile's few blinking pixels send a few pixels, not the tile.
        constexpr std::int32_t last = frameTileSize - 1;
        addToBox(frame.dirtyTiles[static_cast<std::size_t>((top >> frameTileShift) * frame.tileColumns + (left >> frameTileShift))],
                 left & last, top & last, left & last, top & last);
        frame.dirtyTileRows[static_cast<std::size_t>(top >> frameTileShift)] = 1;
        frame.anyDirty = true;
        frame.spansExact = false;
        return;
    }
    storeRect(frame, left, top, right, bottom, pixel);
    noteFill(frame, left, top, right, bottom, pixel);
}

// Bytes from bytes[0], count of them (1 or more), set to value: up to eight
// without a loop.
[[gnu::always_inline]] inline void setBytes(std::uint8_t* bytes, std::int32_t count, std::uint8_t value)
{
    if (count >= 4 && count <= 8) {
        const std::uint32_t four = value * 0x01010101u;
        std::memcpy(bytes, &four, 4);
        std::memcpy(bytes + count - 4, &four, 4);
    } else if (count < 4) {
        bytes[0] = value;
        bytes[count / 2] = value;
        bytes[count - 1] = value;
    } else {
        std::memset(bytes, value, static_cast<std::size_t>(count));
    }
}

// A fill of a rectangle of whole cells of the cell layer's grid, already
// clipped to the frame, its pixels deferred: the cells in the layer (count
// of them, 1 or more, from number cell on) marked stale, the rectangle in
// the spans, the dirty boxes and the stale ones.
[[gnu::always_inline]] inline void fillLayerClipped(Frame& frame, std::ptrdiff_t cell, std::int32_t count,
                                                    std::uint8_t index, std::int32_t left, std::int32_t top,
                                                    std::int32_t right, std::int32_t bottom, std::uint32_t pixel)
{
    CellLayer& layer = frame.layer;
    setBytes(layer.cells + cell, count, static_cast<std::uint8_t>(index | staleCell));
    noteFill(frame, left, top, right, bottom, pixel);
    markTiles(layer.staleTiles.data(), layer.staleTileRows.data(), frame.tileColumns, left, top, right, bottom);
    layer.anyStale = true;
}

}  // namespace

void fillFrameRect(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                   std::int32_t colour)
{
    const std::int32_t cellLeft = left;
    const std::int32_t cellTop = top;
    const std::int32_t width = right - left + 1;
    const std::int32_t height = bottom - top + 1;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, frame.width - 1);
    bottom = std::min(bottom, frame.height - 1);
    if (left > right || top > bottom) {
        return;
    }
    if (frame.pixelLayer.anyStale) {
        bringPixelsUpToDate(frame);  // else they would be written over this fill later
    }
    const std::uint32_t pixel = frame.colours[static_cast<std::size_t>(colour & 0xFF)];
    CellLayer& layer = frame.layer;
    if (layer.wholeCells) {
        const std::int32_t size = layer.size;
        const bool oneCell = size != 0 && width == size && height == size && (cellLeft - layer.left) % size == 0 &&
                             (cellTop - layer.top) % size == 0;
        if (oneCell && layer.on && (colour & staleCell) == 0) {
            const std::ptrdiff_t cell = static_cast<std::ptrdiff_t>((cellTop - layer.top) / size) * layer.columns +
                                        (cellLeft - layer.left) / size;
            fillLayerClipped(frame, cell, 1, static_cast<std::uint8_t>(colour), left, top, right, bottom, pixel);
            return;
        }
        if (!oneCell || layer.on) {
            stopCellLayer(frame);  // the frame holds other than whole cells from now on, or the layer cannot hold the index
        }
    }
    fillClipped(frame, left, top, right, bottom, pixel);
}

namespace {

// Cells of one pixel: each run one fill of a pixel row; the box of each
// tile the row's runs reach grows once, by the span from its first run's
// first pixel to its last run's last. Spans are not kept at this size,
// where nearly every tile is painted anyway.
void fillFramePixelRuns(Frame& frame, std::int32_t y, std::int32_t x, const CellRun* runs, std::int32_t count,
                        const std::uint32_t pixels[2])
{
    if (y < 0 || y >= frame.height || count <= 0) {
        return;
    }
    constexpr std::int32_t last = frameTileSize - 1;
    std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch;
    TileBox* tiles = frame.dirtyTiles.data() + static_cast<std::ptrdiff_t>(y >> frameTileShift) * frame.tileColumns;
    std::int32_t tile = -1;  // the tile whose box is being gathered, from boxLeft to boxRight
    std::int32_t boxLeft = 0;
    std::int32_t boxRight = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t left = std::max(x + runs[k].first, 0);
        if (left >= frame.width) {
            break;  // and so are the rest: the runs ascend
        }
        const std::int32_t right = std::min(x + runs[k].first + runs[k].count - 1, frame.width - 1);
        if (right < left) {
            continue;
        }
        storePixelRun(row + left, right - left + 1, pixels[runs[k].live != 0]);
        const std::int32_t firstTile = left >> frameTileShift;
        const std::int32_t lastTile = right >> frameTileShift;
        if (firstTile != tile) {
            if (tile >= 0) {
                addToBox(tiles[tile], boxLeft, y & last, boxRight, y & last);
            }
            tile = firstTile;
            boxLeft = left & last;
        }
        if (lastTile != tile) {
            addToBox(tiles[tile], boxLeft, y & last, last, y & last);
            for (std::int32_t t = tile + 1; t < lastTile; ++t) {
                addToBox(tiles[t], 0, y & last, last, y & last);
            }
            tile = lastTile;
            boxLeft = 0;
        }
        boxRight = right & last;
    }
    if (tile < 0) {
        return;
    }
    addToBox(tiles[tile], boxLeft, y & last, boxRight, y & last);
    frame.dirtyTileRows[static_cast<std::size_t>(y >> frameTileShift)] = 1;
    frame.anyDirty = true;
    frame.spansExact = false;
}

// Calls fill(run, left, right) for each run of cells of size pixels whose
// first cell starts at pixel x + run.first x size, with its pixel columns
// clipped to the frame, the runs that lie wholly outside it left out.
template <typename Fill>
[[gnu::always_inline]] inline void forClippedRuns(const Frame& frame, std::int32_t size, std::int32_t x,
                                                  const CellRun* runs, std::int32_t count, Fill&& fill)
{
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t left = x + runs[k].first * size;
        if (left >= frame.width) {
            return;  // and so are the rest: the runs ascend
        }
        const std::int32_t right = std::min(left + runs[k].count * size - 1, frame.width - 1);
        if (right >= 0) {
            fill(runs[k], std::max(left, 0), right);
        }
    }
}

// A row of cells into the cell layer, which holds their grid: the pixel
// rows top to bottom of the frame, cellTop the cells' own top.
[[gnu::noinline]] void fillLayerCells(Frame& frame, std::int32_t top, std::int32_t bottom, std::int32_t cellTop, std::int32_t size,
                    std::int32_t x, const CellRun* runs, std::int32_t count, const std::uint32_t pixels[2],
                    std::array<std::uint8_t, 2> indices)
{
    const CellLayer& layer = frame.layer;
    const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>((cellTop - layer.top) / size) * layer.columns;
    const std::int32_t firstColumn = (x - layer.left) / size;  // the column of the cell at x
    forClippedRuns(frame, size, x, runs, count, [&](const CellRun& run, std::int32_t left, std::int32_t right) {
        // A cell of the grid that reaches pixel 0 or further lies in the
        // layer: the first column covers pixel 0, the last the frame's edge.
        const std::int32_t first = std::max(firstColumn + run.first, 0);
        const std::int32_t end = std::min(firstColumn + run.first + run.count, layer.columns);
        const bool live = run.live != 0;
        fillLayerClipped(frame, cells + first, end - first, indices[live], left, top, right, bottom, pixels[live]);
    });
}

}  // namespace

void fillFrameCells(Frame& frame, std::int32_t top, std::int32_t size, std::int32_t x, const CellRun* runs,
                    std::int32_t count, std::int32_t liveColour, std::int32_t deadColour)
{
    const std::uint32_t pixels[2] = {frame.colours[static_cast<std::size_t>(deadColour & 0xFF)],
                                     frame.colours[static_cast<std::size_t>(liveColour & 0xFF)]};
    if (frame.pixelLayer.anyStale) {
        bringPixelsUpToDate(frame);  // else they would be written over these cells later
    }
    if (size == 1) {
        if (frame.layer.wholeCells) {
            stopCellLayer(frame);
        }
        fillFramePixelRuns(frame, top, x, runs, count, pixels);
        return;
    }
    const std::int32_t cellTop = top;
    const std::int32_t bottom = std::min(top + size - 1, frame.height - 1);
    top = std::max(top, 0);
    if (top > bottom || size < 1) {
        return;
    }
    if (cellLayerTakes(frame, size, x, cellTop, (liveColour | deadColour) & 0xFF)) {
        fillLayerCells(frame, top, bottom, cellTop, size, x, runs, count, pixels,
                       {static_cast<std::uint8_t>(deadColour), static_cast<std::uint8_t>(liveColour)});
        return;
    }
    if (frame.width <= 0) {
        return;
    }
    // The first pixel of run k's cells in the frame's top row of them.
    const std::uint32_t* topRow = frame.pixels + static_cast<std::ptrdiff_t>(top) * frame.pitch;
    const auto runStart = [&](std::int32_t k) {
        return topRow + std::clamp(x + runs[k].first * size, 0, frame.width - 1);
    };
    for (std::int32_t k = 0; k < std::min(prefetchRuns, count); ++k) {
        prefetchPixelRows(runStart(k), bottom - top + 1, frame.pitch);
    }
    std::int32_t next = prefetchRuns;  // the run whose lines are asked for next
    forClippedRuns(frame, size, x, runs, count, [&](const CellRun& run, std::int32_t left, std::int32_t right) {
        if (next < count) {
            prefetchPixelRows(runStart(next++), bottom - top + 1, frame.pitch);
        }
        fillClipped(frame, left, top, right, bottom, pixels[run.live != 0]);
    });
}

namespace {

// The bits below n of a word (n from 0 to 64).
std::uint64_t bitsBelow(std::int32_t n)
{
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// Grows the box of tile t of a tile row by row y within it, from the first
// to the last of the bits of part (bit k at pixel offset + k of the tile),
// if any.
[[gnu::always_inline]] inline void addBitsToBox(TileBox* tiles, std::int32_t t, std::uint64_t part,
                                                std::int32_t offset, std::int32_t y)
{
    if (part != 0) {
        addToBox(tiles[t], offset + std::countr_zero(part), y, offset + 63 - std::countl_zero(part), y);
    }
}

// Grows the boxes of the two or three tiles of a tile row that the bits
// reach, bit k at pixel left + k of row y within the tile row: bit k lies
// at pixel s + k of the word's first tile t, for k below 32 - s, and so on
// in the next one or two.
[[gnu::always_inline]] inline void addBitsToBoxes(TileBox* tiles, std::int32_t left, std::uint64_t bits, std::int32_t y)
{
    const std::int32_t t = left >> frameTileShift;
    const std::int32_t s = left & (frameTileSize - 1);
    addBitsToBox(tiles, t, bits & bitsBelow(frameTileSize - s), s, y);
    addBitsToBox(tiles, t + 1, bits >> (frameTileSize - s) & bitsBelow(frameTileSize), 0, y);
    if (s != 0) {
        addBitsToBox(tiles, t + 2, bits >> (2 * frameTileSize - s), 0, y);
    }
}

// More changed cells than this in a word are painted four pixels at a time.
constexpr int densePixels = 12;

typedef std::uint32_t FourPixels __attribute__((vector_size(16)));

// Four lanes, lane j all ones where bit j of the index is set.
constexpr FourPixels laneMask(unsigned bits)
{
    return FourPixels{0u - (bits & 1), 0u - (bits >> 1 & 1), 0u - (bits >> 2 & 1), 0u - (bits >> 3 & 1)};
}
constexpr FourPixels laneMasks[16] = {
    laneMask(0),  laneMask(1),  laneMask(2),  laneMask(3),  laneMask(4),  laneMask(5),  laneMask(6),  laneMask(7),
    laneMask(8),  laneMask(9),  laneMask(10), laneMask(11), laneMask(12), laneMask(13), laneMask(14), laneMask(15),
};

int countBits(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// The 64 pixels from pixel on, four at a time: where bits is set the
// pixel takes dead, or dead ^ flip where now is set too; the others keep
// theirs (and are written back as they were, within the word).
[[gnu::always_inline]] inline void blendPixels(std::uint32_t* pixel, std::uint64_t bits, std::uint64_t now,
                                               std::uint32_t dead, std::uint32_t flip)
{
    const FourPixels deadLanes = {dead, dead, dead, dead};
    const FourPixels flipLanes = {flip, flip, flip, flip};
    if (bits == ~std::uint64_t{0}) {
        // All 64 changed (a row of blinkers, a line): stores only.
        for (int j = 0; j < stretchPixels; j += 4) {
            const FourPixels value = deadLanes ^ (flipLanes & laneMasks[now >> j & 15]);
            std::memcpy(pixel + j, &value, sizeof value);
        }
        return;
    }
    for (int j = 0; j < stretchPixels; j += 4) {
        const FourPixels changed = laneMasks[bits >> j & 15];
        const FourPixels value = deadLanes ^ (flipLanes & laneMasks[now >> j & 15]);
        FourPixels old;
        std::memcpy(&old, pixel + j, sizeof old);
        const FourPixels out = (old & ~changed) | (value & changed);
        std::memcpy(pixel + j, &out, sizeof out);
    }
}

}  // namespace

// Into the pixel layer, a word at a time, whenever it takes the row. Else
// cells of two pixels and more go as their runs; one-pixel cells are each
// one store, found by its bit, or in a word of many, four pixels a store; a
// word's 64 pixels lie in two or three tiles, whose boxes grow once each by
// the span from the first changed pixel to the last. Spans are not kept for
// one-pixel cells, where nearly every tile is painted anyway.
void fillFrameCellBits(Frame& frame, std::int32_t top, std::int32_t size, std::int32_t x, const ChangedRow& changes,
                       std::int32_t liveColour, std::int32_t deadColour)
{
    if (frame.pixels == nullptr || size < 1 || top >= frame.height || top + size <= 0) {
        return;  // nothing of the row shows
    }
    notePixelRowPass(frame, top);
    if (size == 1 && frame.layer.wholeCells) {
        stopCellLayer(frame);  // the frame holds other than whole cells of two pixels or more
    }
    if (pixelLayerTakes(frame, top, size, x, liveColour, deadColour)) {
        prefetchPixelRow(frame, top);
        if (addPixelRow(frame, top, changes, liveColour, deadColour)) {
            frame.anyDirty = true;  // the tiles are marked when the pixels are written out
            frame.spansExact = false;
        }
        return;
    }
    if (size > 1) {
        const std::size_t room = static_cast<std::size_t>(std::max(changes.end, 0)) * stretchPixels + 4;
        if (bitRuns.size() < room) {
            bitRuns.resize(room);
        }
        fillFrameCells(frame, top, size, x, bitRuns.data(), rowRuns(changes, bitRuns.data()), liveColour, deadColour);
        return;
    }
    const std::int32_t y = top;
    if (y < 0 || y >= frame.height) {
        return;
    }
    const std::uint32_t dead = frame.colours[static_cast<std::size_t>(deadColour & 0xFF)];
    const std::uint32_t flip = frame.colours[static_cast<std::size_t>(liveColour & 0xFF)] ^ dead;
    constexpr std::int32_t last = frameTileSize - 1;
    std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch;
    TileBox* tiles = frame.dirtyTiles.data() + static_cast<std::ptrdiff_t>(y >> frameTileShift) * frame.tileColumns;
    const std::int32_t boxY = y & last;
    bool any = false;
    for (std::int32_t q = changes.first; q < changes.end; ++q) {
        std::uint64_t bits = changes.changed[q];
        if (bits == 0) {
            continue;
        }
        const std::int32_t left = x + q * stretchPixels;
        if (left >= frame.width) {
            break;
        }
        if (left < 0) {
            bits &= left <= -stretchPixels ? 0 : ~bitsBelow(-left);
        }
        bits &= bitsBelow(frame.width - left);
        if (bits == 0) {
            continue;
        }
        any = true;
        const std::uint64_t now = changes.now[q];
        std::uint32_t* pixel = row + left;
        // Four at a time only where the word's 64 pixels all lie in the frame.
        if (countBits(bits) <= densePixels || left < 0 || left + stretchPixels > frame.width) {
            for (std::uint64_t rest = bits; rest != 0; rest &= rest - 1) {
                const int k = std::countr_zero(rest);
                pixel[k] = dead ^ (flip & (0u - static_cast<std::uint32_t>(now >> k & 1)));
            }
        } else {
            blendPixels(pixel, bits, now, dead, flip);
        }
        addBitsToBoxes(tiles, left, bits, boxY);
    }
    if (any) {
        frame.dirtyTileRows[static_cast<std::size_t>(y >> frameTileShift)] = 1;
        frame.anyDirty = true;
        frame.spansExact = false;
    }
}

void markPixelBits(Frame& frame, std::int32_t y, std::int32_t left, std::uint64_t bits)
{
    if (bits == 0) {
        return;
    }
    TileBox* tiles = frame.dirtyTiles.data() + static_cast<std::ptrdiff_t>(y >> frameTileShift) * frame.tileColumns;
    addBitsToBoxes(tiles, left, bits, y & (frameTileSize - 1));
    frame.dirtyTileRows[static_cast<std::size_t>(y >> frameTileShift)] = 1;
    frame.anyDirty = true;
}

void markFrameRect(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    markTiles(frame.dirtyTiles.data(), frame.dirtyTileRows.data(), frame.tileColumns, left, top, right, bottom);
    frame.anyDirty = true;
}

void clearFrame(Frame& frame, std::int32_t colour)
{
    if (frame.pixels == nullptr) {
        return;
    }
    const std::uint32_t pixel = frame.colours[static_cast<std::size_t>(colour & 0xFF)];
    const std::uint32_t black = frame.colours[0];
    std::uint32_t* row = frame.pixels;
    for (std::int32_t y = 0; y < frame.targetHeight; ++y) {
        const std::int32_t inside = y < frame.height ? frame.width : 0;
        std::fill_n(row, inside, pixel);
        std::fill_n(row + inside, frame.targetWidth - inside, black);
        row += frame.pitch;
    }
    dropCellLayer(frame);
    dropPixelLayer(frame);
    frame.layer.wholeCells = true;
    markFrameDirty(frame);
}

void markFrameDirty(Frame& frame)
{
    std::fill(frame.dirtyTiles.begin(), frame.dirtyTiles.end(), wholeTile);
    std::fill(frame.dirtyTileRows.begin(), frame.dirtyTileRows.end(), std::uint8_t{1});
    frame.anyDirty = !frame.dirtyTiles.empty();
    frame.spansExact = false;
}

void drainDirtyRects(Frame& frame, std::vector<FrameRect>& rects)
{
    if (frame.pixelLayer.anyStale) {
        bringPixelsUpToDate(frame);  // which marks the tiles of the pixels it writes
    }
    votePixelLayer(frame);
    rects.clear();
    frame.spans.clear();
    frame.spansExact = frame.pixels != nullptr;
    if (!frame.anyDirty) {
        return;
    }
    openRects.clear();
    TileBox* tiles = frame.dirtyTiles.data();
    for (std::int32_t tileRow = 0; tileRow < frame.tileRows; ++tileRow) {
        if (frame.dirtyTileRows[static_cast<std::size_t>(tileRow)] == 0) {
            openRects.clear();  // nothing here to continue
            continue;
        }
        frame.dirtyTileRows[static_cast<std::size_t>(tileRow)] = 0;
        TileBox* row = tiles + static_cast<std::ptrdiff_t>(tileRow) * frame.tileColumns;
        const std::int32_t rowY = tileRow << frameTileShift;
        nextOpen.clear();
        std::size_t open = 0;  // the first rectangle of the row before that a run of this row may extend
        for (std::int32_t column = 0; column < frame.tileColumns;) {
            if (!painted(row[column])) {
                ++column;
                continue;
            }
            const std::int32_t first = column;
            const std::int32_t left = row[first][0];
            TileBox around = row[first];  // the run's top and bottom, and its last tile's right
            while (column < frame.tileColumns && painted(row[column])) {
                const TileBox box = row[column];
                around = around < box ? around : box;
                around[2] = box[2];
                row[column++] = cleanTile;
            }
            constexpr std::int32_t last = frameTileSize - 1;
            const std::int32_t top = around[1];
            const std::int32_t right = last - around[2];
            const std::int32_t bottom = last - around[3];
            const std::int32_t x = (first << frameTileShift) + left;
            const std::int32_t w = std::min(((column - 1) << frameTileShift) + right + 1, frame.targetWidth) - x;
            const std::int32_t y = rowY + top;
            const std::int32_t h = std::min(rowY + bottom + 1, frame.targetHeight) - y;
            while (open < openRects.size() && rects[openRects[open]].x < x) {
                ++open;
            }
            if (open < openRects.size()) {
                FrameRect& above = rects[openRects[open]];
                if (above.x == x && above.w == w && above.y + above.h == y) {
                    above.h += h;
                    nextOpen.push_back(openRects[open]);
                    ++open;
                    continue;
                }
            }
            nextOpen.push_back(rects.size());
            rects.push_back({x, y, w, h});
        }
        openRects.swap(nextOpen);
    }
    frame.anyDirty = false;
}
