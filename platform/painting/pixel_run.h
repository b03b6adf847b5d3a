// A run of pixels of one value in one row of the target, the painter's and
// the cell layer's innermost store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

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
