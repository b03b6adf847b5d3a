#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/cell_planes.h"

#include <algorithm>
#include <cstring>

#include "core/cell_vector.h"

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
// the cell-wise OR, 32 cells at a time. A plane that is not a whole number of
// vectors ends with its last 32 cells (an OR done twice changes nothing).
void copyPlaneWhereEmpty()
{
    const std::size_t count = nextPlane.cells.size();
    const std::uint8_t* current = currentPlane.cells.data();
    std::uint8_t* next = nextPlane.cells.data();
    if (count < sizeof(CellVector)) {
        for (std::size_t k = 0; k < count; ++k) {
            next[k] = static_cast<std::uint8_t>(next[k] | current[k]);
        }
        return;
    }
    const std::size_t last = count - sizeof(CellVector);
    for (std::size_t k = 0;; k += sizeof(CellVector)) {
        k = k < last ? k : last;
        CellVector c;
        CellVector n;
        std::memcpy(&c, current + k, sizeof c);
        std::memcpy(&n, next + k, sizeof n);
        n |= c;
        std::memcpy(next + k, &n, sizeof n);
        if (k == last) {
            break;
        }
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
