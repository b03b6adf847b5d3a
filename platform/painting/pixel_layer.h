// The pixel layer of a frame (see PixelLayer in frame_painter.h): cells
// painted from their bits go into it, and the target's pixels are brought up
// to date from it before anything reads them.
#pragma once

#include <cstdint>

#include "core/cell_run.h"

struct Frame;

// True when a row of cells of size pixels from their bits, top row top and
// word 0 starting at pixel x, in liveColour and deadColour, would go into
// the pixel layer without a pixel written first: the layer is on with that
// grid and holds codes for both colours or room for them; or it is off and
// holds nothing stale.
bool pixelLayerHolds(const Frame& frame, std::int32_t top, std::int32_t size, std::int32_t x,
                     std::int32_t liveColour, std::int32_t deadColour);

// True when such a row goes into the pixel layer: at cell size 1 always
// (on a target), at larger sizes while the layer defers cells (see
// votePixelLayer). The layer starts with that grid at the first such row
// after a clear; a row of another grid, or colours for which no code is
// left, first has the stale cells written out. The row's cells then go in
// with addPixelRow.
bool pixelLayerTakes(Frame& frame, std::int32_t top, std::int32_t size, std::int32_t x, std::int32_t liveColour,
                     std::int32_t deadColour);

// The row's changed cells into the layer (which took the row): the cells of
// changes.changed within the frame become stale, in liveColour where
// changes.now is set, else in deadColour. True when some cell became stale.
bool addPixelRow(Frame& frame, std::int32_t top, const ChangedRow& changes, std::int32_t liveColour,
                 std::int32_t deadColour);

// Asks for the codes of the row of cells below the one at top, for a row to come.
void prefetchPixelRow(const Frame& frame, std::int32_t top);

// Counts a row of cells painted from bits at top: one at or above the last
// starts another pass (another generation) before the next drain.
void notePixelRowPass(Frame& frame, std::int32_t top);

// At a drain: pictures of two passes or more ask cells of two pixels and
// more to go into the layer, others to be painted at once; four pictures in
// a row change its way.
void votePixelLayer(Frame& frame);

// Writes every stale cell into the target and marks its tiles; the layer
// stays as it was (on or off), with nothing stale and its codes free again.
void bringPixelsUpToDate(Frame& frame);

// Forgets what is stale and turns the layer off: the target is about to be
// painted whole (a clear, a new target).
void dropPixelLayer(Frame& frame);
