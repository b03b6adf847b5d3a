/*
 * Writes one generation's births and deaths from currentPlane into nextPlane, either cell by cell
 * or 64 cells at a time. The word form first spreads the changed marks of planeActivity into
 * computed marks, then runs the rule only on the words marked there. Both read cells from
 * currentPlane alone, so what is written for one cell cannot alter the count of a later one. The
 * word form depends on the marks: a word that changed without its mark set may leave its
 * neighbours uncomputed.
 */
#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/rule_pass.h"

#include <vector>

#include "core/cell_planes.h"
#include "core/rule_word.h"

std::int16_t countNeighbours(std::int16_t i, std::int16_t j)
{
    std::int16_t count = 0;
    // For i = 1 the scan starts at row 0 and for i = rows it ends at rows + 1, so both indices
    // must be wrapped before a cell is read.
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
    // Taken off once only: on a plane of one row and one column all nine visits meet the same
    // cell, and a live one counts 8 neighbours, as it does in the word form.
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
std::vector<std::uint8_t> rowMarks;  // chooseStretchesToCompute scratch: the changed marks of three rows, ORed
}  // namespace

// Two passes of ORs per row: down the three rows into rowMarks, then across three neighbouring
// marks. A change in word 5 of row 2 thus sets the computed marks of words 4 to 6 in rows 1 to 3.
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
        // With a single stretch marks[1] would lie past the end; with two, the left and right
        // neighbours are the same mark, which an OR does not mind.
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

// A row at a time, where the change marks say a cell may change (see
// PlaneActivity): ruleOnRow.
void rulePass()
{
    const std::int16_t rows = currentPlane.rows;
    const std::int32_t words = currentPlane.wordsPerRow;
    if (rows <= 0 || words <= 0) {
        return;
    }
    // Must come before the row loop, which reads the computed marks this fills in.
    chooseStretchesToCompute();
    // With 64 cells to a stretch, 100 columns give 99 % 64 = 35: the last word uses bits 0 to 35.
    const std::int32_t lastBit = (currentPlane.columns - 1) % stretchCells;
    const std::uint64_t* current = currentPlane.words.data();
    std::uint64_t* next = nextPlane.words.data();
    const std::uint8_t* computed = planeActivity.computed.data();
    for (std::int32_t i = 0; i < rows; ++i, computed += words) {
        const std::uint64_t* above = current + static_cast<std::size_t>(i == 0 ? rows - 1 : i - 1) * words;
        const std::uint64_t* here = current + static_cast<std::size_t>(i) * words;
        const std::uint64_t* below = current + static_cast<std::size_t>(i == rows - 1 ? 0 : i + 1) * words;
        std::uint64_t* out = next + static_cast<std::size_t>(i) * words;
        ruleOnRow(above, here, below, computed, words, lastBit,
                  [out](std::int32_t q, WordFate fate) { out[q] = fate.birth | (out[q] & ~fate.death); });
    }
}
