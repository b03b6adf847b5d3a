// One generation of B3/S23 on the torus, in two passes: rulePass writes the
// births and deaths of currentPlane into nextPlane (survivors and dead cells
// are not written, so a cell keeps whatever nextPlane held), and changePass
// brings currentPlane up to date and reports every cell that changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

extern std::vector<std::uint16_t> changedColumns;  // changePass scratch: the 0-based columns of one row's changed cells

// Brings the computed stretches of one row of `columns` cells of
// currentPlane (at current) up to nextPlane's (at next), writes the 0-based
// columns of the cells that differed, ascending, to changed, which has room
// for columns + 64 entries, and marks each of those stretches changed or not
// in marks. Returns how many cells differed.
std::int32_t updateRow(std::uint8_t* current, const std::uint8_t* next, std::int32_t columns,
                       std::uint16_t* changed, const std::uint8_t* computed, std::uint8_t* marks);

// Every cell where currentPlane differs from nextPlane takes nextPlane's
// value, a row at a time, in scan order (looking only where the last rule
// pass computed: elsewhere the two are equal, see PlaneActivity); each row
// with a changed cell is then reported as reportChangedRow(row, changed,
// count, cells): the 0-based columns of its count changed cells, ascending,
// and the row's cells, 0-based and up to date.
template <typename ReportRow>
void changePassByRow(ReportRow&& reportChangedRow)
{
    const std::int16_t rows = currentPlane.rows;
    const std::int16_t columns = currentPlane.columns;
    if (columns <= 0 || planeActivity.stretches <= 0) {
        return;
    }
    changedColumns.resize(static_cast<std::size_t>(columns) + 64);
    std::uint16_t* changed = changedColumns.data();
    std::uint8_t* current = currentPlane.cells.data();
    const std::uint8_t* next = nextPlane.cells.data();
    const auto stretches = static_cast<std::size_t>(planeActivity.stretches);
    const std::uint8_t* computed = planeActivity.computed.data();
    std::uint8_t* marks = planeActivity.changed.data();
    for (std::int16_t i = 1; i <= rows; ++i) {
        const std::int32_t count = updateRow(current, next, columns, changed, computed, marks);
        computed += stretches;
        marks += stretches;
        if (count != 0) {
            reportChangedRow(i, static_cast<const std::uint16_t*>(changed), count,
                             static_cast<const std::uint8_t*>(current));
        }
        current += columns;
        next += columns;
    }
}

// Every cell where currentPlane differs from nextPlane takes nextPlane's value
// and is then reported as reportChangedCell(row, column, live), in scan order.
// A row is brought up to date as a whole before its changed cells are
// reported, so a report may read its own cell but should not rely on
// currentPlane's later cells of the row still holding their old values.
template <typename Report>
void changePass(Report&& reportChangedCell)
{
    changePassByRow([&reportChangedCell](std::int16_t i, const std::uint16_t* changed, std::int32_t count,
                                         const std::uint8_t* cells) {
        for (std::int32_t k = 0; k < count; ++k) {
            const std::uint16_t j = changed[k];
            reportChangedCell(i, static_cast<std::int16_t>(j + 1), cells[j] != 0);
        }
    });
}
