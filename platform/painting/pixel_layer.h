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

// Word q of pixel row y into the layer (which took the row): the pixels of
// changed, clipped to the frame, become stale in liveColour where now is
// set, else in deadColour.
void addPixelBits(Frame& frame, std::int32_t y, std::int32_t q, std::uint64_t changed, std::uint64_t now,
                  std::int32_t liveColour, std::int32_t deadColour);

// Asks for the codes of pixel row y in the cache, for a row to come.
void prefetchPixelRow(const Frame& frame, std::int32_t y);

// Writes every stale pixel into the target; the layer stays as it was (on
// or off), with nothing stale and its codes free again.
void bringPixelsUpToDate(Frame& frame);

// Forgets what is stale and turns the layer off: the target is about to be
// painted whole (a clear, a new target).
void dropPixelLayer(Frame& frame);
