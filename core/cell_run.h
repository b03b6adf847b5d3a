// A run of changed cells: neighbours in one row that all became live or all
// became dead in one generation. The change pass reports a row's changes as
// runs, and the painter fills each run as one rectangle.
#pragma once

#include <cstdint>

struct CellRun {
    std::uint16_t first;  // 0-based column of the run's first cell
    std::uint16_t count;  // cells in the run, at least 1
    std::uint16_t live;   // 1: the cells became live, 0: they became dead
    std::uint16_t unused;  // makes a run one 8-byte store
};
static_assert(sizeof(CellRun) == 8);

// One row's changed cells as bits, as the generation pass hands them to the
// painter: bit k of changed[q] is set when the cell of column 64q + k + 1
// changed, to the value of the same bit of now[q] (the row as it is now),
// for q from first to end - 1; no cell of the row outside those words
// changed, and first < end.
struct ChangedRow {
    const std::uint64_t* changed;
    const std::uint64_t* now;
    std::int32_t first;
    std::int32_t end;
};
