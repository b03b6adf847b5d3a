// The cell painter: a changed cell becomes a filled square of cellSize pixels,
// black when it died and in the generation's slot colour when it was born.
// Cell (row, column) covers the pixels from ((column - 1) x cellSize + 1,
// (row - 1) x cellSize + 1) on: pixel row and column 0 stay black, and the
// last row and column of cells lose one pixel at the window's edge (at cell
// size 1 they do not show).
#pragma once

#include <array>
#include <cstdint>

#include "core/cell_run.h"

extern std::int64_t deadColour;                    // palette index of a dead cell (black)
extern std::int64_t backgroundColour;              // colour of the screen's clear (black)
extern std::array<std::int64_t, 15> liveColours;   // palette index per colour slot 1..14; [0] unused

// The pixels of one cell, both corners inclusive.
struct CellRect {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
};

void initColours();                                          // fills the colour table; once, at program start
CellRect cellRect(std::int16_t row, std::int16_t column);    // the pixels of cell (row, column)
void paintDeadCell(std::int16_t row, std::int16_t column);   // paints the cell in deadColour
void paintLiveCell(std::int16_t row, std::int16_t column);   // paints it in the colour of slot colourSlot
// One row's changed cells as the change pass reports them (count runs of
// changed cells), painted as paintLiveCell or paintDeadCell would, a run as
// one rectangle, in one call to the window.
void paintCellRow(std::int16_t row, const CellRun* runs, std::int32_t count);
// One row's changed cells as the generation pass reports them, painted as
// paintLiveCell or paintDeadCell would, from their bits in one call to the
// window.
void paintChangedRow(std::int16_t row, const ChangedRow& changes);
