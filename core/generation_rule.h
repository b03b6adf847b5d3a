// One generation of B3/S23 on the torus, in two passes: rulePass writes the
// births and deaths of currentPlane into nextPlane (survivors and dead cells
// are not written, so a cell keeps whatever nextPlane held), and changePass
// brings currentPlane up to date and reports every cell that changed.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/cell_planes.h"

// The readable definition, cell by cell: nine wrapped visits around (i, j) in
// currentPlane, the centre's own value taken off again.
std::int16_t countNeighbours(std::int16_t i, std::int16_t j);

// Birth (dead with 3), death (live with 1 or less, or more than 3), else nothing.
void applyRule(std::int16_t i, std::int16_t j, std::int16_t neighbourCount);

// The rule pass, a row at a time; gives exactly what rulePassPerCell gives.
void rulePass();

// The rule pass by the definition: countNeighbours and applyRule per cell.
// The reference for tests and benchmarks.
void rulePassPerCell();

// Every cell where currentPlane differs from nextPlane takes nextPlane's value
// and is then reported as reportChangedCell(row, column, live), in scan order.
static_assert(std::endian::native == std::endian::little, "changePass reads cells eight at a time");

template <typename Report>
void changePass(Report&& reportChangedCell)
{
    const std::int16_t rows = currentPlane.rows;
    const std::int16_t columns = currentPlane.columns;
    std::uint8_t* current = currentPlane.cells.data();
    const std::uint8_t* next = nextPlane.cells.data();
    for (std::int16_t i = 1; i <= rows; ++i) {
        std::int32_t j = 0;  // 0-based within the row
        // Eight cells at a time: the differing bytes of a word, lowest address
        // first, are the changed cells in scan order.
        for (; j + 8 <= columns; j += 8) {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, current + j, 8);
            std::memcpy(&b, next + j, 8);
            std::uint64_t differing = a ^ b;
            while (differing != 0) {
                const int k = __builtin_ctzll(differing) / 8;
                differing &= ~(std::uint64_t{0xFF} << (8 * k));
                current[j + k] = next[j + k];
                reportChangedCell(i, static_cast<std::int16_t>(j + k + 1), current[j + k] != 0);
            }
        }
        for (; j < columns; ++j) {
            if (current[j] != next[j]) {
                current[j] = next[j];
                reportChangedCell(i, static_cast<std::int16_t>(j + 1), current[j] != 0);
            }
        }
        current += columns;
        next += columns;
    }
}
