#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/change_pass.h"

#include <bit>

std::vector<CellRun> changedRuns;

// A word without a difference costs one XOR and a compare. In one that has
// some, each run is found from the lowest differing cell left: the cells of
// its colour that differ (the differences ANDed with the word or its
// complement) are counted up from it to the first that does not. A run that
// starts where the last one ended, in the same colour, continues it, also
// across words.
std::int32_t updateRow(std::uint64_t* current, const std::uint64_t* next, std::int32_t wordsPerRow, CellRun* runs,
                       const std::uint8_t* computed, std::uint8_t* marks)
{
    std::int32_t count = 0;
    std::int32_t runEnd = -1;  // the column after the last run's last cell
    std::uint16_t runLive = 0;
    for (std::int32_t q = 0; q < wordsPerRow; ++q) {
        if (computed[q] == 0) {
            continue;
        }
        const std::uint64_t now = next[q];
        std::uint64_t differing = current[q] ^ now;
        marks[q] = static_cast<std::uint8_t>(differing != 0);
        if (differing == 0) {
            continue;
        }
        current[q] = now;
        const std::int32_t base = q * stretchCells;
        do {
            const int start = std::countr_zero(differing);
            const auto live = static_cast<std::uint16_t>(now >> start & 1);
            const std::uint64_t sameColour = differing & (live != 0 ? now : ~now);
            const int length = std::countr_one(sameColour >> start);
            const std::int32_t column = base + start;
            if (column == runEnd && live == runLive) {
                runs[count - 1].count = static_cast<std::uint16_t>(runs[count - 1].count + length);
            } else {
                runs[count++] = {static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(length), live};
                runLive = live;
            }
            runEnd = column + length;
            differing &= length == 64 ? 0 : ~(((std::uint64_t{1} << length) - 1) << start);
        } while (differing != 0);
    }
    return count;
}
