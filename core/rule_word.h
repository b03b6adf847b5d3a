// The rule on a word of 64 cells, and on the computed words of a row: the
// arithmetic shared by the rule pass and the generation pass.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/cell_planes.h"

// Word q of a row seen one cell to the east (bit k holds the cell left of
// bit k's) and one to the west: the cell shifted in comes from bit inShift
// of word from (the wrapped neighbour column).
[[gnu::always_inline]] inline std::uint64_t shiftedEast(const std::uint64_t* row, std::int32_t q, std::int32_t from,
                                                        std::int32_t inShift)
{
    return row[q] << 1 | (row[from] >> inShift & 1);
}
[[gnu::always_inline]] inline std::uint64_t shiftedWest(const std::uint64_t* row, std::int32_t q, std::int32_t from,
                                                        std::int32_t inShift)
{
    return row[q] >> 1 | (row[from] & 1) << inShift;
}

// The cells of a word that are born and those that die.
struct WordFate {
    std::uint64_t birth;
    std::uint64_t death;
};

// The rule on the 64 cells of word q. The eight neighbour words (a cell of
// a plane narrower than three rows or columns may stand in more than one)
// are summed by bitwise adders: the row above and the row below each give
// a sum bit and a carry of their three words, the row itself of its two;
// the three sum bits give the count's ones and a carry, and the count is 2
// or 3 exactly when one of the four carries is set. A cell then lives on
// when the count is 3, or 2 and it is live; a birth is masked to the row's
// columns. The word of the new generation is birth | (out & ~death), out
// being what it held.
[[gnu::always_inline]] inline WordFate ruleOnWord(const std::uint64_t* above, const std::uint64_t* here,
                                                  const std::uint64_t* below, std::int32_t q, std::int32_t west,
                                                  std::int32_t westShift, std::int32_t east, std::int32_t eastShift,
                                                  std::uint64_t mask)
{
    const std::uint64_t aw = shiftedEast(above, q, west, westShift);
    const std::uint64_t ac = above[q];
    const std::uint64_t ae = shiftedWest(above, q, east, eastShift);
    const std::uint64_t bw = shiftedEast(below, q, west, westShift);
    const std::uint64_t bc = below[q];
    const std::uint64_t be = shiftedWest(below, q, east, eastShift);
    const std::uint64_t hw = shiftedEast(here, q, west, westShift);
    const std::uint64_t he = shiftedWest(here, q, east, eastShift);
    const std::uint64_t aSum = aw ^ ac ^ ae;
    const std::uint64_t aCarry = (aw & ac) | (ae & (aw ^ ac));
    const std::uint64_t bSum = bw ^ bc ^ be;
    const std::uint64_t bCarry = (bw & bc) | (be & (bw ^ bc));
    const std::uint64_t hSum = hw ^ he;
    const std::uint64_t hCarry = hw & he;
    const std::uint64_t ones = aSum ^ bSum ^ hSum;
    const std::uint64_t onesCarry = (aSum & bSum) | (hSum & (aSum ^ bSum));
    const std::uint64_t pairOdd = onesCarry ^ aCarry;
    const std::uint64_t pairBoth = onesCarry & aCarry;
    const std::uint64_t otherOdd = bCarry ^ hCarry;
    const std::uint64_t otherBoth = bCarry & hCarry;
    const std::uint64_t twoOrThree = (pairOdd ^ otherOdd) & ~(pairBoth | otherBoth);
    const std::uint64_t v = here[q];
    const std::uint64_t lives = twoOrThree & (ones | v);
    return {lives & ~v & mask, v & ~lives};
}

// The computed marks of n words from marks on (n at most 64, each mark 0
// or 1) as the bits of a word, eight marks a multiplication.
inline std::uint64_t markBits(const std::uint8_t* marks, std::int32_t n)
{
    std::uint64_t bits = 0;
    std::int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, marks + k, sizeof eight);
        bits |= (eight * 0x0102040810204080u) >> 56 << k;
    }
    for (; k < n; ++k) {
        bits |= static_cast<std::uint64_t>(marks[k]) << k;
    }
    return bits;
}

// The rule on the words of one row (words of them, from the three wrapped
// rows, which may be the same row on planes of one or two rows) whose
// computed mark is set: take(q, fate) for each, left to right. The first
// word's west neighbour is the row's last column and the last word's east
// neighbour its first, so the torus wraps within the words. The marks are
// gathered as bits, 64 words at a time, and the set ones taken lowest
// first: a branch per computed word, none per quiet one. With everyWord,
// the words between the first and the last are all taken, whatever their
// marks: on a busy row that costs less, and a word whose mark is 0 comes
// out as it was (none of its cells is born or dies, see PlaneActivity).
template <typename Take>
[[gnu::always_inline]] inline void ruleOnRow(const std::uint64_t* above, const std::uint64_t* here,
                                             const std::uint64_t* below, const std::uint8_t* computed,
                                             std::int32_t words, std::int32_t lastBit, bool everyWord, Take&& take)
{
    const std::int32_t last = words - 1;
    const std::uint64_t lastMask = lastBit == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (lastBit + 1)) - 1;
    if (last == 0) {
        if (computed[0] != 0) {
            take(0, ruleOnWord(above, here, below, 0, 0, lastBit, 0, lastBit, lastMask));
        }
        return;
    }
    if (computed[0] != 0) {
        take(0, ruleOnWord(above, here, below, 0, last, lastBit, 1, 63, ~std::uint64_t{0}));
    }
    if (everyWord) {
        for (std::int32_t q = 1; q < last; ++q) {
            take(q, ruleOnWord(above, here, below, q, q - 1, 63, q + 1, 63, ~std::uint64_t{0}));
        }
    } else {
        for (std::int32_t base = 0; base < last; base += 64) {
            std::uint64_t marks = markBits(computed + base, std::min(64, last - base)) & ~std::uint64_t{base == 0};
            for (; marks != 0; marks &= marks - 1) {
                const std::int32_t q = base + std::countr_zero(marks);
                take(q, ruleOnWord(above, here, below, q, q - 1, 63, q + 1, 63, ~std::uint64_t{0}));
            }
        }
    }
    if (computed[last] != 0) {
        take(last, ruleOnWord(above, here, below, last, last - 1, 63, 0, lastBit, lastMask));
    }
}
