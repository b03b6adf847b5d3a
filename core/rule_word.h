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

// Which cells live on in the next generation, from their eight neighbour
// words (west, centre and east of the row above, the row itself and the row
// below; a cell of a plane narrower than three rows or columns may stand in
// more than one) and their own word v: a word of 64 cells, or a vector of
// such words, each on its own. The neighbours are summed by bitwise adders:
// the row above and the row below each give a sum bit and a carry of their
// three words, the row itself of its two; the three sum bits give the
// count's ones and a carry, and the count is 2 or 3 exactly when one of the
// four carries is set. A cell lives on when the count is 3, or 2 and it is
// live.
template <typename W>
[[gnu::always_inline]] inline W livesOn(W aw, W ac, W ae, W hw, W v, W he, W bw, W bc, W be)
{
    const W aSum = aw ^ ac ^ ae;
    const W aCarry = (aw & ac) | (ae & (aw ^ ac));
    const W bSum = bw ^ bc ^ be;
    const W bCarry = (bw & bc) | (be & (bw ^ bc));
    const W hSum = hw ^ he;
    const W hCarry = hw & he;
    const W ones = aSum ^ bSum ^ hSum;
    const W onesCarry = (aSum & bSum) | (hSum & (aSum ^ bSum));
    const W pairOdd = onesCarry ^ aCarry;
    const W pairBoth = onesCarry & aCarry;
    const W otherOdd = bCarry ^ hCarry;
    const W otherBoth = bCarry & hCarry;
    const W twoOrThree = (pairOdd ^ otherOdd) & ~(pairBoth | otherBoth);
    return twoOrThree & (ones | v);
}

// The rule on the 64 cells of word q (livesOn); a birth is masked to the
// row's columns. The word of the new generation is birth | (out & ~death),
// out being what it held.
[[gnu::always_inline]] inline WordFate ruleOnWord(const std::uint64_t* above, const std::uint64_t* here,
                                                  const std::uint64_t* below, std::int32_t q, std::int32_t west,
                                                  std::int32_t westShift, std::int32_t east, std::int32_t eastShift,
                                                  std::uint64_t mask)
{
    const std::uint64_t v = here[q];
    const std::uint64_t lives =
        livesOn(shiftedEast(above, q, west, westShift), above[q], shiftedWest(above, q, east, eastShift),
                shiftedEast(here, q, west, westShift), v, shiftedWest(here, q, east, eastShift),
                shiftedEast(below, q, west, westShift), below[q], shiftedWest(below, q, east, eastShift));
    return {lives & ~v & mask, v & ~lives};
}

// The rule on the first and on the last word of a row of two words or more
// (last = words - 1), where the torus wraps: the first word's west
// neighbour is the row's last column, the last word's east neighbour its
// first. lastBit is the last column's bit in the last word.
[[gnu::always_inline]] inline std::uint64_t lastWordMask(std::int32_t lastBit)
{
    return lastBit == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (lastBit + 1)) - 1;
}
[[gnu::always_inline]] inline WordFate ruleOnFirstWord(const std::uint64_t* above, const std::uint64_t* here,
                                                       const std::uint64_t* below, std::int32_t last,
                                                       std::int32_t lastBit)
{
    return ruleOnWord(above, here, below, 0, last, lastBit, 1, 63, ~std::uint64_t{0});
}
[[gnu::always_inline]] inline WordFate ruleOnLastWord(const std::uint64_t* above, const std::uint64_t* here,
                                                      const std::uint64_t* below, std::int32_t last,
                                                      std::int32_t lastBit)
{
    return ruleOnWord(above, here, below, last, last - 1, 63, 0, lastBit, lastWordMask(lastBit));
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
// first: a branch per computed word, none per quiet one.
template <typename Take>
[[gnu::always_inline]] inline void ruleOnRow(const std::uint64_t* above, const std::uint64_t* here,
                                             const std::uint64_t* below, const std::uint8_t* computed,
                                             std::int32_t words, std::int32_t lastBit, Take&& take)
{
    const std::int32_t last = words - 1;
    if (last == 0) {
        if (computed[0] != 0) {
            take(0, ruleOnWord(above, here, below, 0, 0, lastBit, 0, lastBit, lastWordMask(lastBit)));
        }
        return;
    }
    if (computed[0] != 0) {
        take(0, ruleOnFirstWord(above, here, below, last, lastBit));
    }
    for (std::int32_t base = 0; base < last; base += 64) {
        std::uint64_t marks = markBits(computed + base, std::min(64, last - base)) & ~std::uint64_t{base == 0};
        for (; marks != 0; marks &= marks - 1) {
            const std::int32_t q = base + std::countr_zero(marks);
            take(q, ruleOnWord(above, here, below, q, q - 1, 63, q + 1, 63, ~std::uint64_t{0}));
        }
    }
    if (computed[last] != 0) {
        take(last, ruleOnLastWord(above, here, below, last, lastBit));
    }
}
