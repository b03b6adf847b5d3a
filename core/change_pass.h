// The change pass of one generation: every cell where currentPlane differs
// from nextPlane takes nextPlane's value, and the changed cells are reported
// in scan order, for the painter.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cell_planes.h"
#include "core/cell_run.h"

extern std::vector<CellRun> changedRuns;  // changePassByRow scratch: one row's runs of changed cells

// The runs of changed cells of a row, left to right, written to runs (room
// for one run per column and 4 more). Returns the number of runs.
std::int32_t rowRuns(const ChangedRow& row, CellRun* runs);

// Brings the computed words of one row (wordsPerRow words at current) up to
// nextPlane's (at next), writes the row's runs of changed cells to runs,
// left to right (room for one run per column and 4 more), and marks each computed word
// changed or not in marks. Returns the number of runs.
std::int32_t updateRow(std::uint64_t* current, const std::uint64_t* next, std::int32_t wordsPerRow, CellRun* runs,
                       const std::uint8_t* computed, std::uint8_t* marks);

// Every cell where currentPlane differs from nextPlane takes nextPlane's
// value, a row at a time, in scan order, looking only where the last rule
// pass computed (elsewhere the two are equal, see PlaneActivity); each row
// with a changed cell is then handed to paintRow(row, runs, count): its
// count runs of changed cells, left to right, the row already up to date.
template <typename PaintRow>
void changePassByRow(PaintRow&& paintRow)
{
    const std::int16_t rows = currentPlane.rows;
    const std::int32_t words = currentPlane.wordsPerRow;
    if (rows <= 0 || words <= 0) {
        return;
    }
    changedRuns.resize(static_cast<std::size_t>(words) * stretchCells + 4);
    CellRun* runs = changedRuns.data();
    std::uint64_t* current = currentPlane.words.data();
    const std::uint64_t* next = nextPlane.words.data();
    const std::uint8_t* computed = planeActivity.computed.data();
    std::uint8_t* marks = planeActivity.changed.data();
    for (std::int16_t i = 1; i <= rows; ++i) {
        const std::int32_t count = updateRow(current, next, words, runs, computed, marks);
        if (count != 0) {
            paintRow(i, static_cast<const CellRun*>(runs), count);
        }
        computed += words;
        marks += words;
        current += words;
        next += words;
    }
}

// The change pass cell by cell: each changed cell is reported as
// reportChangedCell(row, column, live), in scan order. A row is brought up
// to date as a whole before its changed cells are reported, so a report may
// read its own cell but should not rely on currentPlane's later cells of the
// row still holding their old values.
template <typename Report>
void changePass(Report&& reportChangedCell)
{
    changePassByRow([&reportChangedCell](std::int16_t i, const CellRun* runs, std::int32_t count) {
        for (std::int32_t r = 0; r < count; ++r) {
            for (std::int32_t k = 0; k < runs[r].count; ++k) {
                reportChangedCell(i, static_cast<std::int16_t>(runs[r].first + k + 1), runs[r].live != 0);
            }
        }
    });
}
