// The cell layer of a frame (see CellLayer in frame_painter.h): when it may
// start and when it ends, and how the target's pixels are brought up to date
// from it. A stale tile's stale cells are written whole, with the same
// stores as a direct fill of them, once however often they changed since.
// Whatever reads the target (a put of its rectangles, a presentation of a
// window surface, a copy of the picture) first brings up to date what it
// reads; fills of the spans read nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Frame;
struct FrameRect;

// The cell layer keeps its cells in bytes of storage from its next start on
// while they fit (else in memory of its own): the X frame lends the memory
// after its image, where a test reads them beside it. attachFrame takes the
// storage back.
void lendCellStorage(Frame& frame, std::uint8_t* storage, std::size_t bytes);

// The presentation's word after each picture: the next pictures are likely
// to go as fills (defer) or as copies of the pixels. Four words in a row
// change the layer's way: deferring, it is on; not deferring, it is brought
// up to date and off. attachFrame sets not deferring.
void deferCellPixels(Frame& frame, bool defer);

// True when cells of size pixels whose grid has a cell's top left at pixel
// (x, top), in palette indices whose OR is indices, go into the cell layer:
// it is on with that grid, or a first row of cells since the clear gives
// the grid (and turns a layer deferring on). Otherwise false, and when
// the cells are of another grid (or the layer cannot hold an index) the
// layer, brought up to date, is off until the next clear.
bool cellLayerTakes(Frame& frame, std::int32_t size, std::int32_t x, std::int32_t top, std::int32_t indices);

// Brings the target up to date and turns the cell layer off until the next
// clear (before the target is painted other than in cells of the grid, or
// written from outside).
void stopCellLayer(Frame& frame);

// Forgets the cell layer and what is stale: the target is about to be
// painted whole (a clear, a new target).
void dropCellLayer(Frame& frame);

// Brings the stale tiles that the rectangles reach up to date.
void bringRectsUpToDate(Frame& frame, const std::vector<FrameRect>& rects);

// Brings every stale tile up to date: the target's pixels are the picture.
void bringFrameUpToDate(Frame& frame);
