#include "core/generation_rule.h"

#include <vector>

namespace {
std::vector<std::uint8_t> columnSums;  // rulePass scratch: the three-row sums of one row, with a wrapped cell at each end
}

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

// Row-wise: the three wrapped rows (which may be the same row on planes of one
// or two rows) are summed per column into columnSums[1..columns], with
// columnSums[0] and [columns + 1] the wrapped end columns. A cell's nine visits
// are then the three sums around it, less its own value: the same count as
// countNeighbours, aliasing included. The rule is applied branch-free so the
// loops vectorise.
void rulePass()
{
    const std::int16_t rows = currentPlane.rows;
    const std::int16_t columns = currentPlane.columns;
    columnSums.resize(static_cast<std::size_t>(columns) + 2);
    std::uint8_t* sums = columnSums.data();
    const std::uint8_t* current = currentPlane.cells.data();
    std::uint8_t* next = nextPlane.cells.data();

    for (std::int16_t i = 1; i <= rows; ++i) {
        const std::uint8_t* above = current + cellOffset(currentPlane, wrapIndex(static_cast<std::int16_t>(i - 1), rows), 1);
        const std::uint8_t* here = current + cellOffset(currentPlane, i, 1);
        const std::uint8_t* below = current + cellOffset(currentPlane, wrapIndex(static_cast<std::int16_t>(i + 1), rows), 1);
        std::uint8_t* out = next + cellOffset(nextPlane, i, 1);

        for (std::int32_t j = 0; j < columns; ++j) {
            sums[j + 1] = static_cast<std::uint8_t>(above[j] + here[j] + below[j]);
        }
        sums[0] = sums[columns];
        sums[columns + 1] = sums[1];

        for (std::int32_t j = 0; j < columns; ++j) {
            const std::uint8_t v = here[j];
            const std::uint8_t n = static_cast<std::uint8_t>(sums[j] + sums[j + 1] + sums[j + 2] - v);
            const std::uint8_t birth = (v == 0) & (n == 3);
            const std::uint8_t death = (v == 1) & ((n <= 1) | (n > 3));
            out[j] = static_cast<std::uint8_t>(birth | (out[j] & (death ^ 1)));
        }
    }
}
