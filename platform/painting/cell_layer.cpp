#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "platform/painting/cell_layer.h"

#include <algorithm>
#include <cstring>

#include "platform/painting/frame_painter.h"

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

// Writes the pixels of the tile's stale box from the cells, and marks it up
// to date. Each cell row's pixels across the box are gathered once and
// copied into each of its pixel rows.
void bringTileUpToDate(Frame& frame, TileBox& box, std::int32_t tileRow, std::int32_t tileColumn)
{
    constexpr std::int32_t last = frameTileSize - 1;
    const CellLayer& layer = frame.layer;
    const std::int32_t size = layer.size;
    const std::int32_t left = (tileColumn << frameTileShift) + box[0];
    const std::int32_t right = std::min((tileColumn << frameTileShift) + last - box[2], frame.width - 1);
    const std::int32_t top = (tileRow << frameTileShift) + box[1];
    const std::int32_t bottom = std::min((tileRow << frameTileShift) + last - box[3], frame.height - 1);
    box = cleanTile;
    if (left > right) {
        return;
    }
    const std::int32_t width = right - left + 1;
    const std::int32_t firstColumn = (left - layer.left) / size;
    const std::int32_t firstCellRight = layer.left + (firstColumn + 1) * size;  // past the first cell's last pixel
    std::uint32_t line[frameTileSize];
    for (std::int32_t y = top; y <= bottom;) {
        const std::int32_t cellRow = (y - layer.top) / size;
        const std::int32_t rowEnd = std::min(layer.top + (cellRow + 1) * size - 1, bottom);
        const std::uint8_t* cells = layer.cells + static_cast<std::ptrdiff_t>(cellRow) * layer.columns + firstColumn;
        std::int32_t x = left;
        std::int32_t cellRight = firstCellRight;
        while (x <= right) {
            const std::uint32_t pixel = frame.colours[*cells++];
            const std::int32_t end = std::min(cellRight, right + 1);
            for (; x < end; ++x) {
                line[x - left] = pixel;
            }
            cellRight += size;
        }
        std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch + left;
        for (; y <= rowEnd; ++y) {
            std::memcpy(row, line, static_cast<std::size_t>(width) * sizeof(std::uint32_t));
            row += frame.pitch;
        }
    }
}

}  // namespace

void lendCellStorage(Frame& frame, std::uint8_t* storage, std::size_t bytes)
{
    frame.layer.storage = storage;
    frame.layer.storageBytes = storage != nullptr ? bytes : 0;
}

bool cellLayerTakes(Frame& frame, std::int32_t size, std::int32_t x, std::int32_t top)
{
    CellLayer& layer = frame.layer;
    if (layer.size != 0) {
        if (size == layer.size && (x - layer.left) % size == 0 && (top - layer.top) % size == 0) {
            return true;
        }
        stopCellLayer(frame);
        return false;
    }
    if (!layer.mayStart || size < 2 || frame.pixels == nullptr) {
        layer.mayStart = false;  // the target is painted directly now
        return false;
    }
    layer.size = size;
    layer.left = gridStart(x, size);
    layer.top = gridStart(top, size);
    layer.columns = (frame.width - layer.left + size - 1) / size;
    layer.rows = (frame.height - layer.top + size - 1) / size;
    const std::size_t count = static_cast<std::size_t>(layer.columns) * static_cast<std::size_t>(layer.rows);
    if (count <= layer.storageBytes) {
        layer.cells = layer.storage;
    } else {
        layer.ownCells.resize(count);
        layer.cells = layer.ownCells.data();
    }
    std::memset(layer.cells, layer.startColour, count);
    layer.mayStart = false;
    return true;
}

void stopCellLayer(Frame& frame)
{
    bringFrameUpToDate(frame);
    frame.layer.size = 0;
    frame.layer.mayStart = false;
}

void dropCellLayer(Frame& frame)
{
    CellLayer& layer = frame.layer;
    if (layer.anyStale) {
        std::fill(layer.staleTiles.begin(), layer.staleTiles.end(), cleanTile);
        std::fill(layer.staleTileRows.begin(), layer.staleTileRows.end(), std::uint8_t{0});
        layer.anyStale = false;
    }
    layer.size = 0;
    layer.mayStart = false;
}

void bringRectsUpToDate(Frame& frame, const std::vector<FrameRect>& rects)
{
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
