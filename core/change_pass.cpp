#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/change_pass.h"

#include <algorithm>
#include <bit>
#include <cstring>

std::vector<CellRun> changedRuns;

namespace {
std::vector<std::uint64_t> changedBits;  // updateRow scratch: one row's differences
}  // namespace

namespace {

// std::popcount would be a library call without a popcount instruction in
// the baseline instruction set; this is a dozen register operations.
int countBits(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

}  // namespace

namespace {

// Writes run r of a word from the lowest remaining first and last cells,
// as one store.
[[gnu::always_inline]] inline void takeRun(CellRun* run, std::uint64_t& starts, std::uint64_t& ends,
                                           std::uint64_t now, std::int32_t base)
{
    const int first = std::countr_zero(starts | std::uint64_t{1} << 63);
    const int last = std::countr_zero(ends | std::uint64_t{1} << 63);
    const std::uint64_t packed = static_cast<std::uint64_t>(base + first) |
                                 static_cast<std::uint64_t>(last - first + 1) << 16 | (now >> first & 1) << 32;
    std::memcpy(run, &packed, sizeof packed);
    starts &= starts - 1;
    ends &= ends - 1;
}

}  // namespace

// A differing cell continues the run of the one left of it when that one
// differs too and took the same value; the runs' first and last cells are
// then the differing cells that do not continue one and the ones the next
// does not continue, taken in pairs, lowest first: four runs written
// whatever the word holds (entries past the count are overwritten later,
// hence the room), the rest one by one. A run that starts the word
// continues the last run of the row when that one ended the word before,
// in the same colour.
std::int32_t rowRuns(const ChangedRow& row, CellRun* runs)
{
    std::int32_t count = 0;
    std::uint64_t openEnd = 0;  // 1 when the row's last run ends a word, the one before this
    std::uint64_t openLive = 0;  // that run's colour
    for (std::int32_t q = row.first; q < row.end; ++q) {
        const std::uint64_t differing = row.changed[q];
        if (differing == 0) {
            openEnd = 0;
            continue;
        }
        const std::uint64_t now = row.now[q];
        const std::uint64_t continues = differing & differing << 1 & ~(now ^ now << 1);
        std::uint64_t starts = differing & ~continues;
        std::uint64_t ends = differing & ~(continues >> 1);
        const std::int32_t base = q * stretchCells;
        if ((openEnd & differing & ~(openLive ^ now) & 1) != 0) {
            // The first run continues the row's last one.
            runs[count - 1].count =
                static_cast<std::uint16_t>(runs[count - 1].count + std::countr_zero(ends) + 1);
            starts &= starts - 1;
            ends &= ends - 1;
        }
        const int n = countBits(starts);
        CellRun* out = runs + count;
        takeRun(out, starts, ends, now, base);
        takeRun(out + 1, starts, ends, now, base);
        takeRun(out + 2, starts, ends, now, base);
        takeRun(out + 3, starts, ends, now, base);
        for (int r = 4; r < n; ++r) {
            takeRun(out + r, starts, ends, now, base);
        }
        count += n;
        openEnd = differing >> 63;
        openLive = now >> 63;
    }
    return count;
}

// A word without a difference costs one XOR and a compare; the row's
// differences are gathered as bits, then taken as runs.
std::int32_t updateRow(std::uint64_t* current, const std::uint64_t* next, std::int32_t wordsPerRow, CellRun* runs,
                       const std::uint8_t* computed, std::uint8_t* marks)
{
    changedBits.resize(static_cast<std::size_t>(wordsPerRow));
    std::uint64_t* bits = changedBits.data();
    std::int32_t first = wordsPerRow;
    std::int32_t end = 0;
    for (std::int32_t q = 0; q < wordsPerRow; ++q) {
        if (computed[q] == 0) {
            const std::int32_t to = skipQuietWords(computed, q, wordsPerRow);
            std::fill(bits + q, bits + to + 1, std::uint64_t{0});
            q = to;
            continue;
        }
        const std::uint64_t now = next[q];
        const std::uint64_t differing = current[q] ^ now;
        marks[q] = static_cast<std::uint8_t>(differing != 0);
        bits[q] = differing;
        if (differing != 0) {
            current[q] = now;
            first = std::min(first, q);
            end = q + 1;
        }
    }
    if (first >= end) {
        return 0;
    }
    return rowRuns({bits, current, first, end}, runs);
}
