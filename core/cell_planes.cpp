/*
 * Holds the two bit-packed planes and the marks by which the passes skip quiet words. Both planes
 * share one planeActivity, which takes the size of the latest allocatePlane call, so they must be
 * allocated alike. Functions that rewrite a whole plane end with every word marked, while
 * copyPlaneWhereEmpty reads the marks and leaves them set for the passes.
 */
#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/cell_planes.h"

#include <algorithm>
#include <cstring>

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
    std::vector<std::uint64_t>().swap(plane.words);  // release before asking for more
    // If the allocation below throws, the plane is left consistently empty rather than with sizes
    // that its words no longer match.
    plane.rows = 0;
    plane.columns = 0;
    plane.wordsPerRow = 0;
    // Rounds up, so a partly filled last word counts: 64 columns give 1 word, 65 give (65 + 63) /
    // 64 = 2.
    const std::int32_t stretches = columns > 0 ? (columns + stretchCells - 1) / stretchCells : 0;
    const std::size_t count = static_cast<std::size_t>(rows > 0 ? rows : 0) * static_cast<std::size_t>(stretches);
    plane.words.assign(count, 0);
    plane.rows = rows;
    plane.columns = columns;
    plane.wordsPerRow = stretches;
    planeActivity.stretches = stretches;
    planeActivity.rows = rows;
    planeActivity.changed.assign(count, 1);
    planeActivity.computed.assign(count, 1);
}

void clearPlane(CellPlane& plane)
{
    std::fill(plane.words.begin(), plane.words.end(), std::uint64_t{0});
    // Only one plane was zeroed, so the two may now differ in any word.
    markPlanesChanged();
}

void copyPlane()
{
    // nextPlane must already have currentPlane's size, as nothing here makes room.
    std::copy(currentPlane.words.begin(), currentPlane.words.end(), nextPlane.words.begin());
    markPlanesChanged();
}

// Cells are bits, so "take currentPlane's value where nextPlane holds 0" is
// the OR of the words; outside the words marked changed it changes nothing.
void copyPlaneWhereEmpty()
{
    const std::size_t count = std::min(currentPlane.words.size(), planeActivity.changed.size());
    const std::uint64_t* current = currentPlane.words.data();
    std::uint64_t* next = nextPlane.words.data();
    const std::uint8_t* changed = planeActivity.changed.data();
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, changed + k, sizeof eight);
        if (eight == 0) {
            continue;  // eight quiet words a load
        }
        for (std::size_t w = k; w < k + 8; ++w) {
            // An unmarked word is ORed with 0, which leaves it as it was.
            next[w] |= changed[w] != 0 ? current[w] : 0;
        }
    }
    // The last words, fewer than eight, are tested singly.
    for (; k < count; ++k) {
        if (changed[k] != 0) {
            next[k] |= current[k];
        }
    }
}

// Meant for a step of one past an edge, not a true modulo: with n = 10, both 11 and 15 give 1.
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

std::vector<std::uint8_t> planeCells(const CellPlane& plane)
{
    std::vector<std::uint8_t> cells;
    cells.reserve(static_cast<std::size_t>(std::max<std::int32_t>(plane.rows, 0)) *
                  static_cast<std::size_t>(std::max<std::int32_t>(plane.columns, 0)));
    for (std::int16_t i = 1; i <= plane.rows; ++i) {
        for (std::int16_t j = 1; j <= plane.columns; ++j) {
            cells.push_back(readCell(plane, i, j));
        }
    }
    return cells;
}

// cells needs at least rows x columns entries, since k is not checked against its size.
void setPlaneCells(CellPlane& plane, const std::vector<std::uint8_t>& cells)
{
    std::size_t k = 0;
    for (std::int16_t i = 1; i <= plane.rows; ++i) {
        for (std::int16_t j = 1; j <= plane.columns; ++j) {
            writeCell(plane, i, j, cells[k++] != 0 ? 1 : 0);
        }
    }
    // writeCell has set the changed marks already; this also sets the computed ones, so a change
    // pass run next looks at every word.
    markPlanesChanged();
}
