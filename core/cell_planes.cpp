#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/cell_planes.h"

#include <algorithm>
#include <cstring>

#include "core/cell_vector.h"

CellPlane currentPlane;
CellPlane nextPlane;
PlaneActivity planeActivity;

void markPlanesChanged()
{
    std::fill(planeActivity.changed.begin(), planeActivity.changed.end(), std::uint8_t{1});
    std::fill(planeActivity.computed.begin(), planeActivity.computed.end(), std::uint8_t{1});
}

void allocatePlane(CellPlane& plane, std::int16_t rows, std::int16_t columns)
{
    std::vector<std::uint8_t>().swap(plane.cells);  // release before asking for more
    plane.rows = 0;
    plane.columns = 0;
    plane.cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0);
    plane.rows = rows;
    plane.columns = columns;
    const std::int32_t stretches = (columns + stretchCells - 1) / stretchCells;
    const std::size_t count = static_cast<std::size_t>(rows > 0 ? rows : 0) * static_cast<std::size_t>(stretches > 0 ? stretches : 0);
    planeActivity.stretches = stretches;
    planeActivity.rows = rows;
    planeActivity.changed.assign(count, 1);
    planeActivity.computed.assign(count, 1);
}

void clearPlane(CellPlane& plane)
{
    std::fill(plane.cells.begin(), plane.cells.end(), std::uint8_t{0});
    markPlanesChanged();
}

void copyPlane()
{
    std::copy(currentPlane.cells.begin(), currentPlane.cells.end(), nextPlane.cells.begin());
    markPlanesChanged();
}

// Cells are 0 or 1, so "take currentPlane's value where nextPlane holds 0" is
// the cell-wise OR, 32 cells at a time, over the stretches marked changed. A
// stretch or a row that is not a whole number of vectors ends with its last
// 32 cells (an OR done twice changes nothing, and outside the marked
// stretches the OR changes nothing either). Rows narrower than a vector go
// cell by cell.
void copyPlaneWhereEmpty()
{
    const std::int32_t columns = nextPlane.columns;
    const std::int32_t stretches = planeActivity.stretches;
    const std::uint8_t* changed = planeActivity.changed.data();
    if (columns <= 0 || stretches <= 0) {
        return;
    }
    for (std::int32_t i = 0; i < nextPlane.rows; ++i) {
        const std::uint8_t* current = currentPlane.cells.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
        std::uint8_t* next = nextPlane.cells.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
        const std::uint8_t* marks = changed + static_cast<std::size_t>(i) * static_cast<std::size_t>(stretches);
        if (columns < vectorCells) {
            if (marks[0] != 0) {
                for (std::int32_t k = 0; k < columns; ++k) {
                    next[k] = static_cast<std::uint8_t>(next[k] | current[k]);
                }
            }
            continue;
        }
        const std::int32_t lastVector = columns - vectorCells;
        for (std::int32_t s = 0; s < stretches; ++s) {
            if (marks[s] == 0) {
                continue;
            }
            const std::int32_t end = std::min((s + 1) * stretchCells, columns);
            for (std::int32_t k = s * stretchCells;; k += vectorCells) {
                k = std::min({k, end - vectorCells, lastVector});
                k = std::max(k, 0);
                CellVector c;
                CellVector n;
                std::memcpy(&c, current + k, sizeof c);
                std::memcpy(&n, next + k, sizeof n);
                n |= c;
                std::memcpy(next + k, &n, sizeof n);
                if (k + vectorCells >= end) {
                    break;
                }
            }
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
