#include "core/cell_planes.h"

#include <algorithm>

CellPlane currentPlane;
CellPlane nextPlane;

void allocatePlane(CellPlane& plane, std::int16_t rows, std::int16_t columns)
{
    std::vector<std::uint8_t>().swap(plane.cells);  // release before asking for more
    plane.rows = 0;
    plane.columns = 0;
    plane.cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0);
    plane.rows = rows;
    plane.columns = columns;
}

void clearPlane(CellPlane& plane)
{
    std::fill(plane.cells.begin(), plane.cells.end(), std::uint8_t{0});
}

void copyPlane()
{
    std::copy(currentPlane.cells.begin(), currentPlane.cells.end(), nextPlane.cells.begin());
}

// Cells are 0 or 1, so "take currentPlane's value where nextPlane holds 0" is
// the cell-wise OR; written as one, without a condition per cell, it
// vectorises.
void copyPlaneWhereEmpty()
{
    const std::size_t count = nextPlane.cells.size();
    const std::uint8_t* current = currentPlane.cells.data();
    std::uint8_t* next = nextPlane.cells.data();
    for (std::size_t k = 0; k < count; ++k) {
        next[k] = static_cast<std::uint8_t>(next[k] | current[k]);
    }
}

std::int16_t wrapIndex(std::int16_t k, std::int16_t n)
{
    std::int16_t w = k;
    if (k <= 0) {
        w = n;
    }
    if (k > n) {
        w = 1;
    }
    return w;
}
