// The window facility, clock and console the episode benchmark links in
// place of the real ones: an in-memory 32-bit window painted through the
// program's own frame painter and dirty tiles, no X server and no pause, a
// clock the benchmark sets, and key polls that end the run after a chosen
// number of generations.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pure/frame_painter.h"

// Thrown by pollKey once the episode has passed headless::generationLimit.
struct GenerationLimitReached {};

namespace headless {

extern std::int32_t displayWidth;        // the desktop's resolution
extern std::int32_t displayHeight;
extern double clockSeconds;              // the monotonic clock; sleeps move it, nothing else sleeps
extern double secondsPerGeneration;      // the clock also moves this much at every title
extern std::int64_t generationLimit;     // the first key poll after this generation throws
extern std::vector<std::uint32_t> windowPixels;  // the window, displayWidth x displayHeight pixels
extern Frame frame;                      // painted into windowPixels
extern std::int64_t presents;            // presentations that sent something
extern std::int64_t rectsPresented;      // rectangles they sent
extern std::int64_t pixelsPresented;     // pixels they sent

// A desktop of width x height with no window, the clock at seconds, the
// counters at 0.
void reset(std::int32_t width, std::int32_t height, double seconds);

}  // namespace headless
