// The rule pass of one generation of B3/S23 on the torus: it writes the
// births and deaths of currentPlane into nextPlane (survivors and dead cells
// are not written, so a cell keeps whatever nextPlane held). The change pass
// (core/change_pass.h) then brings currentPlane up to date.
#pragma once

#include <cstdint>

// The readable definition, cell by cell: nine wrapped visits around (i, j) in
// currentPlane, the centre's own value taken off again.
std::int16_t countNeighbours(std::int16_t i, std::int16_t j);

// Birth (dead with 3), death (live with 1 or less, or more than 3), else nothing.
void applyRule(std::int16_t i, std::int16_t j, std::int16_t neighbourCount);

// planeActivity.computed := the changed marks spread to the eight
// neighbouring words, wrapped across the torus: the words a rule pass looks at.
void chooseStretchesToCompute();

// The rule pass, 64 cells a word; gives exactly what rulePassPerCell gives.
void rulePass();

// The rule pass by the definition: countNeighbours and applyRule per cell.
// The reference for tests and benchmarks.
void rulePassPerCell();
