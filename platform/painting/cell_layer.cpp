#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "platform/painting/cell_layer.h"
#include "platform/painting/pixel_run.h"

#include <algorithm>
#include <cstring>

#include "platform/painting/frame_painter.h"
#include "platform/painting/pixel_layer.h"

namespace {

// The remainder of value by size, from 0 to size - 1.
std::int32_t floorMod(std::int32_t value, std::int32_t size)
{
    return ((value % size) + size) % size;
}

// The first pixel (the cell's left or top, 0 to size - 1) at which a cell of
// the grid through `at` begins, less size when that is not 0: so that the
// grid's first cell covers pixel 0.
std::int32_t gridStart(std::int32_t at, std::int32_t size)
{
    const std::int32_t first = floorMod(at, size);
    return first == 0 ? 0 : first - size;
}

// Writes the pixels of the stale cells that the tile's stale box reaches,
// whole (clipped to the frame), from their indices: each cell row's runs of
// stale cells of one colour found once, then stored pixel row by pixel row;
// they and the tile are then up to date. A cell reaching into a
// neighbouring tile is written whole, so that tile's box may hold cells no
// longer stale.
void bringTileUpToDate(Frame& frame, TileBox& box, std::int32_t tileRow, std::int32_t tileColumn)
{
    constexpr std::int32_t last = frameTileSize - 1;
    CellLayer& layer = frame.layer;
    const std::int32_t size = layer.size;
    const std::int32_t boxLeft = (tileColumn << frameTileShift) + box[0];
    const std::int32_t boxRight = (tileColumn << frameTileShift) + last - box[2];
    const std::int32_t boxTop = (tileRow << frameTileShift) + box[1];
    const std::int32_t boxBottom = (tileRow << frameTileShift) + last - box[3];
    box = cleanTile;
    const std::int32_t firstColumn = (boxLeft - layer.left) / size;
    const std::int32_t lastColumn = std::min((boxRight - layer.left) / size, layer.columns - 1);
    const std::int32_t lastRow = std::min((boxBottom - layer.top) / size, layer.rows - 1);
    struct Run {
        std::int32_t left;   // first pixel
        std::int32_t count;  // pixels
        std::uint32_t pixel;
    };
    Run runs[frameTileSize + 1];  // a tile's cells of size 2 and up, with one on either side
    for (std::int32_t cellRow = (boxTop - layer.top) / size; cellRow <= lastRow; ++cellRow) {
        std::uint8_t* cells = layer.cells + static_cast<std::ptrdiff_t>(cellRow) * layer.columns;
        std::int32_t count = 0;
        for (std::int32_t c = firstColumn; c <= lastColumn;) {
            const std::uint8_t cell = cells[c];
            if ((cell & staleCell) == 0) {
                ++c;
                continue;
            }
            std::int32_t end = c + 1;  // past the run of stale cells of c's colour
            while (end <= lastColumn && cells[end] == cell) {
                ++end;
            }
            const std::int32_t left = std::max(layer.left + c * size, 0);
            const std::int32_t right = std::min(layer.left + end * size, frame.width) - 1;
            runs[count++] = {left, right - left + 1, frame.colours[cell & ~staleCell & 0xFF]};
            std::fill(cells + c, cells + end, static_cast<std::uint8_t>(cell & ~staleCell));
            c = end;
        }
        if (count == 0) {
            continue;
        }
        const std::int32_t top = std::max(layer.top + cellRow * size, 0);
        const std::int32_t bottom = std::min(layer.top + (cellRow + 1) * size, frame.height) - 1;
        std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(top) * frame.pitch;
        for (std::int32_t y = top; y <= bottom; ++y) {
            for (std::int32_t k = 0; k < count; ++k) {
                storePixelRun(row + runs[k].left, runs[k].count, runs[k].pixel);
            }
            row += frame.pitch;
        }
    }
}

// The cells' memory: the storage lent while they fit, else the layer's own.
void placeCells(CellLayer& layer)
{
    const std::size_t count = static_cast<std::size_t>(layer.columns) * static_cast<std::size_t>(layer.rows);
    if (count <= layer.storageBytes) {
        layer.cells = layer.storage;
    } else {
        layer.ownCells.resize(count);
        layer.cells = layer.ownCells.data();
    }
}

}  // namespace

void lendCellStorage(Frame& frame, std::uint8_t* storage, std::size_t bytes)
{
    frame.layer.storage = storage;
    frame.layer.storageBytes = storage != nullptr ? bytes : 0;
}

void deferCellPixels(Frame& frame, bool defer)
{
    // Four presentations in a row change the layer's way, so that an
    // episode whose pictures go now as fills, now as copies does not pay
    // for starting the layer each time.
    CellLayer& layer = frame.layer;
    if (defer == layer.deferPixels) {
        layer.votes = 0;
    } else if (++layer.votes == 4) {
        layer.votes = 0;
        layer.deferPixels = defer;
    }
    if (!layer.deferPixels && layer.on) {
        bringFrameUpToDate(frame);
        layer.on = false;
    } else if (layer.deferPixels && layer.wholeCells && layer.size != 0) {
        layer.on = true;  // no cell is stale: the layer went off brought up to date, or has just been cleared
    }
}

bool cellLayerTakes(Frame& frame, std::int32_t size, std::int32_t x, std::int32_t top, std::int32_t indices)
{
    CellLayer& layer = frame.layer;
    if (!layer.wholeCells) {
        return false;
    }
    if (layer.size == 0) {
        if (size < 2 || frame.pixels == nullptr) {
            layer.wholeCells = false;
            return false;
        }
        // The first row of cells since the clear gives the grid; no cell
        // is stale.
        layer.size = size;
        layer.left = gridStart(x, size);
        layer.top = gridStart(top, size);
        layer.columns = (frame.width - layer.left + size - 1) / size;
        layer.rows = (frame.height - layer.top + size - 1) / size;
        placeCells(layer);
        std::memset(layer.cells, 0, static_cast<std::size_t>(layer.columns) * static_cast<std::size_t>(layer.rows));
        layer.on = layer.deferPixels;
    } else if (size != layer.size || (x - layer.left) % size != 0 || (top - layer.top) % size != 0) {
        stopCellLayer(frame);
        return false;
    }
    if (layer.on && (indices & staleCell) != 0) {
        stopCellLayer(frame);  // an index the layer cannot hold
        return false;
    }
    return layer.on;
}

void stopCellLayer(Frame& frame)
{
    bringFrameUpToDate(frame);
    frame.layer.on = false;
    frame.layer.wholeCells = false;
    frame.layer.size = 0;
}

void dropCellLayer(Frame& frame)
{
    CellLayer& layer = frame.layer;
    if (layer.anyStale) {
        std::fill(layer.staleTiles.begin(), layer.staleTiles.end(), cleanTile);
        std::fill(layer.staleTileRows.begin(), layer.staleTileRows.end(), std::uint8_t{0});
        std::memset(layer.cells, 0, static_cast<std::size_t>(layer.columns) * static_cast<std::size_t>(layer.rows));
        layer.anyStale = false;
    }
    layer.on = false;
    layer.wholeCells = false;
    layer.size = 0;
}

void bringRectsUpToDate(Frame& frame, const std::vector<FrameRect>& rects)
{
    bringPixelsUpToDate(frame);  // whole: its stale pixels all lie in the rectangles of a drain
    CellLayer& layer = frame.layer;
    if (!layer.anyStale) {
        return;
    }
    for (const FrameRect& r : rects) {
        if (r.w <= 0 || r.h <= 0) {
            continue;
        }
        const std::int32_t lastColumn = std::min((r.x + r.w - 1) >> frameTileShift, frame.tileColumns - 1);
        const std::int32_t lastRow = std::min((r.y + r.h - 1) >> frameTileShift, frame.tileRows - 1);
        for (std::int32_t tileRow = std::max(r.y, 0) >> frameTileShift; tileRow <= lastRow; ++tileRow) {
            if (layer.staleTileRows[static_cast<std::size_t>(tileRow)] == 0) {
                continue;
            }
            TileBox* tiles = layer.staleTiles.data() + static_cast<std::ptrdiff_t>(tileRow) * frame.tileColumns;
            for (std::int32_t column = std::max(r.x, 0) >> frameTileShift; column <= lastColumn; ++column) {
                if (tiles[column][0] != 255) {
                    bringTileUpToDate(frame, tiles[column], tileRow, column);
                }
            }
        }
    }
}

void bringFrameUpToDate(Frame& frame)
{
    bringPixelsUpToDate(frame);
    CellLayer& layer = frame.layer;
    if (!layer.anyStale) {
        return;
    }
    for (std::int32_t tileRow = 0; tileRow < frame.tileRows; ++tileRow) {
        if (layer.staleTileRows[static_cast<std::size_t>(tileRow)] == 0) {
            continue;
        }
        layer.staleTileRows[static_cast<std::size_t>(tileRow)] = 0;
        TileBox* tiles = layer.staleTiles.data() + static_cast<std::ptrdiff_t>(tileRow) * frame.tileColumns;
        for (std::int32_t column = 0; column < frame.tileColumns; ++column) {
            if (tiles[column][0] != 255) {
                bringTileUpToDate(frame, tiles[column], tileRow, column);
            }
        }
    }
    layer.anyStale = false;
}
