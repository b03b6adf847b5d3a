// The cell painter: a changed cell becomes a filled square of cellSize pixels,
// black when it died and in the generation's slot colour when it was born.
#pragma once

#include <array>
#include <cstdint>

#include "core/cell_run.h"

extern std::int64_t deadColour;                    // palette index of a dead cell (black)
extern std::int64_t backgroundColour;              // colour of the screen's clear (black)
extern std::array<std::int64_t, 15> liveColours;   // palette index per colour slot 1..14; [0] unused

// Fills the colour table; once, at program start.
void initColours();

// The pixels of cell (row, column), both corners inclusive. The grid starts
// at pixel 1, so pixel row and column 0 stay black and the last row and
// column of cells are cut by one pixel at the window's edge.
struct CellRect {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
};
CellRect cellRect(std::int16_t row, std::int16_t column);

void paintDeadCell(std::int16_t row, std::int16_t column);

// Paints with the slot colourSlot holds at the moment of the call.
void paintLiveCell(std::int16_t row, std::int16_t column);

// The changed cells of one row as the change pass reports a row (its count
// runs of changed cells): what paintLiveCell or paintDeadCell would paint
// for each cell, a run as one rectangle, in one call to the window.
void paintCellRow(std::int16_t row, const CellRun* runs, std::int32_t count);
