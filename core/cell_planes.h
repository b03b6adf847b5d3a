// The two cell planes, 64 cells a word (0 dead, 1 live), rows 1..rows by
// columns 1..columns, row-major, and the operations on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Cells in one word of a plane: a row is cut into stretches of this many.
inline constexpr std::int32_t stretchCells = 64;

// Row i's cells lie in words (i - 1) x wordsPerRow onwards: column j in bit
// (j - 1) mod 64 of word (j - 1) / 64 of its row. The bits past the last
// column of a row's last word are always 0.
struct CellPlane {
    std::vector<std::uint64_t> words;  // rows x wordsPerRow words; empty before allocation
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    std::int32_t wordsPerRow = 0;      // stretches of stretchCells cells per row, the last one perhaps shorter
};

extern CellPlane currentPlane;  // the automaton's state, plus cells seeded since the last change pass
extern CellPlane nextPlane;     // the generation being computed

// Where the planes can change, a mark per word of the planes. A cell whose
// neighbourhood did not change since the last rule pass is neither born nor
// dies in the next (it did neither in the last one, or the change pass would
// have changed it), and wherever nothing but the two passes wrote, nextPlane
// equals currentPlane after a change pass. So the rule pass need only look
// at the words next to one that changed, and the change pass only where the
// rule pass looked. Every write of a cell outside the passes marks its word
// (writeCell does); one that bypasses writeCell must call markPlanesChanged
// afterwards.
struct PlaneActivity {
    std::vector<std::uint8_t> changed;   // per word, row-major: a cell of either plane there changed since the last change pass looked
    std::vector<std::uint8_t> computed;  // per word: the last rule pass applied the rule there, so the change pass looks there
    std::int32_t stretches = 0;          // words per row
    std::int16_t rows = 0;               // rows, as the planes have
};
extern PlaneActivity planeActivity;

// For the passes' loops over a row's marks: from a word q whose mark is 0,
// the last word they may pass over, q or q + 8k, each step's eight marks
// after it all 0 and below words (a quiet stretch costs a load per eight).
inline std::int32_t skipQuietWords(const std::uint8_t* marks, std::int32_t q, std::int32_t words)
{
    while (q + 8 < words) {
        std::uint64_t nextEight;
        std::memcpy(&nextEight, marks + q + 1, sizeof nextEight);
        if (nextEight != 0) {
            break;
        }
        q += 8;
    }
    return q;
}

// Every word changed and computed, as after an allocation.
void markPlanesChanged();

// The word of cell (row, column) in a plane's words, and the cell's bit in it.
inline std::size_t wordIndex(const CellPlane& plane, std::int16_t row, std::int16_t column)
{
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(plane.wordsPerRow) +
           static_cast<std::size_t>((column - 1) / stretchCells);
}
inline std::uint64_t cellBit(std::int16_t column)
{
    return std::uint64_t{1} << ((column - 1) % stretchCells);
}

inline void markCellChanged(std::int16_t row, std::int16_t column)
{
    planeActivity.changed[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(planeActivity.stretches) +
                          static_cast<std::size_t>((column - 1) / stretchCells)] = 1;
}

// Releases the plane's storage and gives it rows x columns dead cells; the
// activity takes that size too, every word changed.
void allocatePlane(CellPlane& plane, std::int16_t rows, std::int16_t columns);

void clearPlane(CellPlane& plane);

// nextPlane := currentPlane.
void copyPlane();

// Where nextPlane holds 0 it takes currentPlane's value: the cell-wise OR,
// a word at a time. It looks only at the words marked changed: elsewhere
// the planes are equal.
void copyPlaneWhereEmpty();

// k wrapped onto 1..n: k <= 0 gives n, k > n gives 1.
std::int16_t wrapIndex(std::int16_t k, std::int16_t n);

// Callers keep row in 1..rows and column in 1..columns.
inline std::uint8_t readCell(const CellPlane& plane, std::int16_t row, std::int16_t column)
{
    return static_cast<std::uint8_t>((plane.words[wordIndex(plane, row, column)] & cellBit(column)) != 0);
}

// value is 0 or 1.
inline void writeCell(CellPlane& plane, std::int16_t row, std::int16_t column, std::uint8_t value)
{
    std::uint64_t& word = plane.words[wordIndex(plane, row, column)];
    word = value != 0 ? word | cellBit(column) : word & ~cellBit(column);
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

// The plane's cells as one byte each, row-major (cell (i, j) at
// (i - 1) x columns + j - 1), and back: for the tests and benchmarks, which
// compare and fill whole planes.
std::vector<std::uint8_t> planeCells(const CellPlane& plane);
void setPlaneCells(CellPlane& plane, const std::vector<std::uint8_t>& cells);
