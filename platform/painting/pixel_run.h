// A run of pixels of one value in one row of the target, the painter's and
// the cell layer's innermost store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// How many runs ahead of the one being stored the frame painter asks for
// the lines of the image it is about to write, when cells go straight into
// the image. Between two pictures those lines have gone to the X server's
// copy or out of the cache in the pause, and each pixel row of a cell is a
// line of its own: stored one after the other, each store waits for its
// line; asked for a few runs ahead, they come in together.
inline constexpr std::int32_t prefetchRuns = 6;

// Asks for the lines of pixel at and of the same column in the rows below
// it, rows of them (0 or more), each pitch pixels on, to be written soon.
[[gnu::always_inline]] inline void prefetchPixelRows(const std::uint32_t* at, std::int32_t rows, std::ptrdiff_t pitch)
{
    for (std::int32_t y = 0; y < rows; ++y, at += pitch) {
        __builtin_prefetch(at, 1, 3);
    }
}

// Pixels left to right from row[0], count of them (1 or more): up to eight
// as two stores that overlap in the middle, no loop.
[[gnu::always_inline]] inline void storePixelRun(std::uint32_t* row, std::int32_t count, std::uint32_t pixel)
{
    const std::uint64_t two = pixel | static_cast<std::uint64_t>(pixel) << 32;
    if (count == 1) {
        *row = pixel;
    } else if (count <= 4) {
        std::memcpy(row, &two, 8);
        std::memcpy(row + count - 2, &two, 8);
    } else if (count <= 8) {
        const std::uint64_t four[2] = {two, two};
        std::memcpy(row, four, 16);
        std::memcpy(row + count - 4, four, 16);
    } else {
        std::fill_n(row, count, pixel);
    }
}
