// The pixel layer of a frame (see PixelLayer in frame_painter.h): one-pixel
// cells painted from their bits go into it, and the target's pixels are
// brought up to date from it before anything reads them.
#pragma once

#include <cstdint>

#include "core/cell_run.h"

struct Frame;

// True when a row of one-pixel cells whose word 0 starts at pixel x, in
// liveColour and deadColour, goes into the pixel layer (started, with that
// x, at the first such row after a clear). A row of another x, or colours
// for which no code is left, first has the stale pixels written out.
bool pixelLayerTakes(Frame& frame, std::int32_t x, std::int32_t liveColour, std::int32_t deadColour);

// True when pixelLayerTakes would take the row without writing a pixel:
// the layer is on with that x and holds codes for both colours or room for
// them.
bool pixelLayerHolds(const Frame& frame, std::int32_t x, std::int32_t liveColour, std::int32_t deadColour);

// Pixel row y's changed cells into the layer (which took the row): bit k
// of changes.changed[q] is pixel x + 64q + k, which becomes stale, within
// the frame, in liveColour where the same bit of changes.now is set, else
// in deadColour. True when some pixel of the frame became stale.
bool addPixelRow(Frame& frame, std::int32_t y, const ChangedRow& changes, std::int32_t liveColour,
                 std::int32_t deadColour);

// Asks for the codes of pixel row y in the cache, for a row to come.
void prefetchPixelRow(const Frame& frame, std::int32_t y);

// Writes every stale pixel into the target; the layer stays as it was (on
// or off), with nothing stale and its codes free again.
void bringPixelsUpToDate(Frame& frame);

// Forgets what is stale and turns the layer off: the target is about to be
// painted whole (a clear, a new target).
void dropPixelLayer(Frame& frame);
