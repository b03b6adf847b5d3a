// One generation in one sweep: the rule pass and the change pass together,
// a row at a time. Each row's new words are computed from the old
// generation, its changed cells handed to the painter as bits while the row
// is still in the cache, and currentPlane brought up to date a row behind
// (row 0 at the end), once no rule reads the old words any more. The planes,
// the marks and the changed cells come out exactly as rulePass followed by
// changePassByRow gives them.
#pragma once

#include <cstdint>

#include "core/cell_planes.h"
#include "core/cell_run.h"

// Sets the pass up: chooses the words to compute (chooseStretchesToCompute)
// and sizes its copies. False when the planes are empty.
bool beginGenerationPass();

// The rule and the change on row i (0-based) where computed, rows taken in
// order from 0 after beginGenerationPass; the row's changed cells in
// changes, good until the next call. False when none changed.
bool ruleAndChangeRow(std::int32_t i, ChangedRow& changes);

// Brings the last row and row 0 up to date in currentPlane: the end of the
// pass, once the last row is painted.
void endGenerationPass();

// Every cell takes its value of the next generation in both planes, the
// births and deaths on top of what nextPlane held (see rulePass), a row at a
// time; each row with a changed cell is then handed to paintRow(row,
// changes), row 1-based; changes.now is the row in nextPlane. currentPlane
// is up to date when the pass returns.
template <typename PaintRow>
void generationPass(PaintRow&& paintRow)
{
    if (!beginGenerationPass()) {
        return;
    }
    const std::int16_t rows = currentPlane.rows;
    ChangedRow changes{};
    for (std::int16_t i = 0; i < rows; ++i) {
        if (ruleAndChangeRow(i, changes)) {
            paintRow(static_cast<std::int16_t>(i + 1), static_cast<const ChangedRow&>(changes));
        }
    }
    endGenerationPass();
}
