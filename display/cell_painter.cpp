#include "display/cell_painter.h"

#include "control/episode_params.h"
#include "control/run_loop.h"
#include "platform/window_facility.h"

std::int64_t deadColour = 0;
std::int64_t backgroundColour = 0;
std::array<std::int64_t, 15> liveColours{};

void initColours()
{
    deadColour = 0;
    backgroundColour = 0;
    // red, blue, green, cyan, magenta, brown, light red, light blue, light
    // green, light cyan, light red (again), light magenta, white, light grey
    liveColours = {0, 4, 1, 2, 3, 5, 6, 12, 9, 10, 11, 12, 13, 15, 7};
}

CellRect cellRect(std::int16_t row, std::int16_t column)
{
    const std::int32_t size = episodeParams.cellSize;
    const std::int32_t left = size * (column - 1) + 1;
    const std::int32_t top = size * (row - 1) + 1;
    return {static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
            static_cast<std::int16_t>(left + size - 1), static_cast<std::int16_t>(top + size - 1)};
}

namespace {
void paintCell(std::int16_t row, std::int16_t column, std::int64_t colour)
{
    const CellRect rect = cellRect(row, column);
    fillRect(rect.left, rect.top, rect.right, rect.bottom, static_cast<std::int32_t>(colour));
}
}  // namespace

void paintDeadCell(std::int16_t row, std::int16_t column)
{
    paintCell(row, column, deadColour);
}

void paintLiveCell(std::int16_t row, std::int16_t column)
{
    paintCell(row, column, liveColours[static_cast<std::size_t>(colourSlot)]);
}

void paintCellRow(std::int16_t row, const CellRun* runs, std::int32_t count)
{
    // Cell (row, j + 1) starts at pixel (size x j + 1, size x (row - 1) + 1): see cellRect.
    const std::int32_t size = episodeParams.cellSize;
    fillCells(size * (row - 1) + 1, size, 1, runs, count,
              static_cast<std::int32_t>(liveColours[static_cast<std::size_t>(colourSlot)]),
              static_cast<std::int32_t>(deadColour));
}

void paintChangedRow(std::int16_t row, const ChangedRow& changes)
{
    const std::int32_t size = episodeParams.cellSize;
    const auto live = static_cast<std::int32_t>(liveColours[static_cast<std::size_t>(colourSlot)]);
    // Cell (row, j + 1) starts at pixel (size x j + 1, size x (row - 1) + 1): see cellRect.
    fillCellBits(size * (row - 1) + 1, size, 1, changes, live, static_cast<std::int32_t>(deadColour));
}
