#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/rule_pass.h"

#include <vector>

#include "core/cell_planes.h"

std::int16_t countNeighbours(std::int16_t i, std::int16_t j)
{
    std::int16_t count = 0;
    for (std::int16_t scanRow = static_cast<std::int16_t>(i - 1); scanRow <= i + 1; ++scanRow) {
        for (std::int16_t scanColumn = static_cast<std::int16_t>(j - 1); scanColumn <= j + 1;
             ++scanColumn) {
            const std::int16_t row = wrapIndex(scanRow, currentPlane.rows);
            const std::int16_t column = wrapIndex(scanColumn, currentPlane.columns);
            if (readCell(currentPlane, row, column) == 1) {
                ++count;
            }
        }
    }
    if (readCell(currentPlane, i, j) == 1) {
        --count;
    }
    return count;
}

void applyRule(std::int16_t i, std::int16_t j, std::int16_t neighbourCount)
{
    const std::uint8_t v = readCell(currentPlane, i, j);
    if (v == 0 && neighbourCount == 3) {
        writeCell(nextPlane, i, j, 1);
    }
    if (v == 1 && neighbourCount <= 1) {
        writeCell(nextPlane, i, j, 0);
    }
    if (v == 1 && neighbourCount > 3) {
        writeCell(nextPlane, i, j, 0);
    }
}

void rulePassPerCell()
{
    for (std::int16_t i = 1; i <= currentPlane.rows; ++i) {
        for (std::int16_t j = 1; j <= currentPlane.columns; ++j) {
            applyRule(i, j, countNeighbours(i, j));
        }
    }
}

namespace {

std::vector<std::uint8_t> rowMarks;  // rulePass scratch: the changed marks of three rows, ORed

// computed := the changed marks spread to the eight neighbouring words,
// wrapped across the torus.
void chooseStretchesToCompute()
{
    const std::int32_t rows = planeActivity.rows;
    const std::int32_t stretches = planeActivity.stretches;
    if (rows <= 0 || stretches <= 0) {
        return;
    }
    rowMarks.resize(static_cast<std::size_t>(stretches));
    std::uint8_t* marks = rowMarks.data();
    const std::uint8_t* changed = planeActivity.changed.data();
    for (std::int32_t i = 0; i < rows; ++i) {
        const std::uint8_t* above = changed + static_cast<std::size_t>(i == 0 ? rows - 1 : i - 1) * stretches;
        const std::uint8_t* here = changed + static_cast<std::size_t>(i) * stretches;
        const std::uint8_t* below = changed + static_cast<std::size_t>(i == rows - 1 ? 0 : i + 1) * stretches;
        std::uint8_t* computed = planeActivity.computed.data() + static_cast<std::size_t>(i) * stretches;
        for (std::int32_t s = 0; s < stretches; ++s) {
            marks[s] = static_cast<std::uint8_t>(above[s] | here[s] | below[s]);
        }
        if (stretches == 1) {
            computed[0] = marks[0];
            continue;
        }
        computed[0] = static_cast<std::uint8_t>(marks[stretches - 1] | marks[0] | marks[1]);
        for (std::int32_t s = 1; s + 1 < stretches; ++s) {
            computed[s] = static_cast<std::uint8_t>(marks[s - 1] | marks[s] | marks[s + 1]);
        }
        computed[stretches - 1] = static_cast<std::uint8_t>(marks[stretches - 2] | marks[stretches - 1] | marks[0]);
    }
}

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

// The rule on the 64 cells of word q. The eight neighbour words (a cell of
// a plane narrower than three rows or columns may stand in more than one)
// are summed by bitwise adders: the row above and the row below each give
// a sum bit and a carry of their three words, the row itself of its two;
// the three sum bits give the count's ones and a carry, and the count is 2
// or 3 exactly when one of the four carries is set. A cell then lives on
// when the count is 3, or 2 and it is live: birth | (out & !death), a birth
// masked to the row's columns.
[[gnu::always_inline]] inline void ruleOnWord(const std::uint64_t* above, const std::uint64_t* here,
                                              const std::uint64_t* below, std::uint64_t* out, std::int32_t q,
                                              std::int32_t west, std::int32_t westShift, std::int32_t east,
                                              std::int32_t eastShift, std::uint64_t mask)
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
    const std::uint64_t birth = lives & ~v & mask;
    const std::uint64_t death = v & ~lives;
    out[q] = birth | (out[q] & ~death);
}

}  // namespace

// A row at a time, from the three wrapped rows (which may be the same row on
// planes of one or two rows), a word at a time where the change marks say a
// cell may change (see PlaneActivity). The first word's west neighbour is
// the row's last column and the last word's east neighbour its first, so
// the torus wraps within the words.
void rulePass()
{
    const std::int16_t rows = currentPlane.rows;
    const std::int32_t words = currentPlane.wordsPerRow;
    if (rows <= 0 || words <= 0) {
        return;
    }
    chooseStretchesToCompute();
    const std::int32_t last = words - 1;
    const std::int32_t lastBit = (currentPlane.columns - 1) % stretchCells;
    const std::uint64_t lastMask = lastBit == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (lastBit + 1)) - 1;
    const std::uint64_t* current = currentPlane.words.data();
    std::uint64_t* next = nextPlane.words.data();
    const std::uint8_t* computed = planeActivity.computed.data();
    for (std::int32_t i = 0; i < rows; ++i, computed += words) {
        const std::uint64_t* above = current + static_cast<std::size_t>(i == 0 ? rows - 1 : i - 1) * words;
        const std::uint64_t* here = current + static_cast<std::size_t>(i) * words;
        const std::uint64_t* below = current + static_cast<std::size_t>(i == rows - 1 ? 0 : i + 1) * words;
        std::uint64_t* out = next + static_cast<std::size_t>(i) * words;
        if (last == 0) {
            if (computed[0] != 0) {
                ruleOnWord(above, here, below, out, 0, 0, lastBit, 0, lastBit, lastMask);
            }
            continue;
        }
        if (computed[0] != 0) {
            ruleOnWord(above, here, below, out, 0, last, lastBit, 1, 63, ~std::uint64_t{0});
        }
        for (std::int32_t q = 1; q < last; ++q) {
            if (computed[q] != 0) {
                ruleOnWord(above, here, below, out, q, q - 1, 63, q + 1, 63, ~std::uint64_t{0});
            } else {
                q = skipQuietWords(computed, q, last);
            }
        }
        if (computed[last] != 0) {
            ruleOnWord(above, here, below, out, last, last - 1, 63, 0, lastBit, lastMask);
        }
    }
}
