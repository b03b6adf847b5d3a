// The two cell planes: one byte per cell (0 dead, 1 live), rows 1..rows by
// columns 1..columns, row-major, and the operations on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CellPlane {
    std::vector<std::uint8_t> cells;  // rows x columns bytes, row-major; empty before allocation
    std::int16_t rows = 0;
    std::int16_t columns = 0;
};

extern CellPlane currentPlane;  // the automaton's state, plus cells seeded since the last change pass
extern CellPlane nextPlane;     // the generation being computed

// Where the planes can change. Each row is cut into stretches of 64 cells
// (the last one shorter when the columns are not a multiple of 64). A cell
// whose neighbourhood did not change since the last rule pass is neither
// born nor dies in the next (it did neither in the last one, or the change
// pass would have changed it), and wherever nothing but the two passes wrote,
// nextPlane equals currentPlane after a change pass. So the rule pass need
// only look at the stretches next to one that changed, and the change pass
// only where the rule pass looked. Every write of a cell outside the passes
// marks its stretch (writeCell does); one that bypasses writeCell must call
// markPlanesChanged afterwards.
inline constexpr std::int32_t stretchCells = 64;
struct PlaneActivity {
    std::vector<std::uint8_t> changed;   // per stretch, row-major: a cell of either plane there changed since the last change pass looked
    std::vector<std::uint8_t> computed;  // per stretch: the last rule pass applied the rule there, so the change pass looks there
    std::int32_t stretches = 0;          // stretches per row
    std::int16_t rows = 0;               // rows, as the planes have
};
extern PlaneActivity planeActivity;

// Every stretch changed and computed, as after an allocation.
void markPlanesChanged();

inline void markCellChanged(std::int16_t row, std::int16_t column)
{
    planeActivity.changed[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(planeActivity.stretches) +
                          static_cast<std::size_t>((column - 1) / stretchCells)] = 1;
}

// Releases the plane's storage and gives it rows x columns dead cells; the
// activity takes that size too, every stretch changed.
void allocatePlane(CellPlane& plane, std::int16_t rows, std::int16_t columns);

void clearPlane(CellPlane& plane);

// nextPlane := currentPlane, cell by cell.
void copyPlane();

// Where nextPlane holds 0 it takes currentPlane's value: the cell-wise OR.
// It looks only at the stretches marked changed: elsewhere the planes are
// equal.
void copyPlaneWhereEmpty();

// k wrapped onto 1..n: k <= 0 gives n, k > n gives 1.
std::int16_t wrapIndex(std::int16_t k, std::int16_t n);

inline std::size_t cellOffset(const CellPlane& plane, std::int16_t row, std::int16_t column)
{
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(plane.columns) +
           static_cast<std::size_t>(column - 1);
}

// Callers keep row in 1..rows and column in 1..columns.
inline std::uint8_t readCell(const CellPlane& plane, std::int16_t row, std::int16_t column)
{
    return plane.cells[cellOffset(plane, row, column)];
}

inline void writeCell(CellPlane& plane, std::int16_t row, std::int16_t column, std::uint8_t value)
{
    plane.cells[cellOffset(plane, row, column)] = value;
    markCellChanged(row, column);
}

// For the seeding code on grids too small for its patterns: a cell outside
// the plane is left out.
inline void writeCellIfInside(CellPlane& plane, std::int64_t row, std::int64_t column,
                              std::uint8_t value)
{
    if (row >= 1 && row <= plane.rows && column >= 1 && column <= plane.columns) {
        writeCell(plane, static_cast<std::int16_t>(row), static_cast<std::int16_t>(column), value);
    }
}
