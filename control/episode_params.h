// Episode parameters: the geometry and pacing an episode draws at its start,
// and the clock-seeded random generator every random choice goes through.
#pragma once

#include <cstdint>
#include <random>

struct EpisodeParams {
    std::int16_t screenWidth;   // window width in pixels, a multiple of cellSize
    std::int16_t screenHeight;  // window height in pixels, a multiple of cellSize
    std::int16_t cellSize;      // edge of one cell in pixels, 1..5
    std::int16_t columns;       // screenWidth / cellSize
    std::int16_t rows;          // screenHeight / cellSize
    std::int16_t frameDelayMs;  // pause after each generation; 0 or below means none
    std::int16_t colourCycle;   // generations before the live colour repeats, 3..12
    std::int64_t startMode;     // start pattern family, set by seedStartPattern
};

extern EpisodeParams episodeParams;  // the running episode's parameters
extern std::int64_t queriedWidth;    // the size query's answer the running episode was built on
extern std::int64_t queriedHeight;
extern std::mt19937 randomGenerator; // reseeded from the clock before every group of draws

// Largest window edge in pixels taken from the size query: the largest
// window SDL opens (SDL 2.26 refuses any edge over 16384); a larger display
// gets a window over its top-left 16384 pixels. It also keeps columns and
// rows far below the largest 16-bit value, so that every row and column sum
// (i + 1, a loop's step past its end) stays in range.
inline constexpr std::int64_t largestScreenEdge = 16384;

enum class ParamsOutcome {
    Ready,            // the episode can run
    SizeQueryFailed,  // the facility gave no size (facilityError says why)
    DisplayTooSmall,  // the size gives no whole cell in one direction
};

ParamsOutcome chooseEpisodeParams();  // queries the screen, draws cellSize and colourCycle, derives the rest
void reseedFromClock();               // seeds the generator with the monotonic clock in whole seconds, mod 2^32
void seedFromSeconds(double seconds); // seeds it as reseedFromClock does when the clock reads seconds
double drawRandom();                  // the next draw r, 0 <= r < 1, in steps of 2^-32
// The cell size from the next draw r: floor(5 r) + 1, 1 to 5. The first draw
// after chooseEpisodeParams' reseed, so the clock second of an episode's
// start fixes it (the benchmarks pick seconds so).
std::int16_t drawCellSize();
// The pause after each generation: round((1001 - rows) x (1921 - columns) /
// 30000), ties to even; 0 at cell size 1. It shrinks as the grid grows
// towards 1001 rows and 1921 columns; past one of them it is 0 or below (no
// pause), past both it grows again (7680 x 4320 at cell size 2: 74 ms).
std::int16_t frameDelayFor(std::int16_t rows, std::int16_t columns, std::int16_t cellSize);
