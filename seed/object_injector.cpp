/*
 * Draws a place for a small object and writes its shape into currentPlane cell by cell.
 * injectObject seeds the generator, has objectPlacement turn one draw into a row and the next into
 * a column, then looks the shape up by generation mod 12. The place and kind stay in the globals
 * even when nothing is written.
 */
#include "seed/object_injector.h"

#include <cmath>

#include "control/episode_params.h"
#include "core/cell_planes.h"

std::int16_t objectRow = 0;
std::int16_t objectColumn = 0;
std::int64_t objectKind = 0;

namespace {

// Each object as text rows: '1' sets the cell live, '0' sets it dead and '-'
// leaves it as it is.
struct ObjectShape {
    int height;
    const char* rows[10];
};

// Indexed by ObjectKind, RPentominoA to TenCellLine.
const ObjectShape objectShapes[static_cast<std::int64_t>(ObjectKind::TenCellLine) + 1] = {
    {3, {"010", "111", "100"}},                                                 // RPentominoA
    {3, {"100", "111", "010"}},                                                 // RPentominoB
    {3, {"010", "110", "011"}},                                                 // RPentominoC
    {3, {"010", "011", "110"}},                                                 // RPentominoD
    {3, {"001", "101", "111"}},                                                 // GliderPlusCell
    {7, {"1--", "1--", "11-", "-1-", "-11", "--1", "--1"}},                     // Staircase
    {7, {"001", "101", "000", "010", "001", "001", "001"}},                     // BrokenColumn
    {10, {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1"}},                   // TenCellLine
};

}  // namespace

std::int16_t objectPlacement(std::int16_t size, double r)
{
    // For r in [0, 1) and size 100 the span is 86, so the result runs from 3 to 88 and the ten-row
    // line ends at row 97 at the latest. At size 10 the span is -4 and the result can reach -1.
    const std::int64_t span = static_cast<std::int64_t>(size) - 14;
    return static_cast<std::int16_t>(3 + static_cast<std::int64_t>(std::floor(static_cast<double>(span) * r)));
}

void injectObject(std::int64_t forGeneration)
{
    reseedFromClock();
    objectRow = objectPlacement(episodeParams.rows, drawRandom());
    objectColumn = objectPlacement(episodeParams.columns, drawRandom());
    objectKind = forGeneration % 12;
    // % keeps the dividend's sign, so generation -1 gives kind -1, which would index before the
    // table.
    if (objectKind < 0 || objectKind > static_cast<std::int64_t>(ObjectKind::TenCellLine)) {
        return;
    }
    const ObjectShape& shape = objectShapes[objectKind];
    for (int rowOffset = 0; rowOffset < shape.height; ++rowOffset) {
        const char* text = shape.rows[rowOffset];
        for (int columnOffset = 0; text[columnOffset] != '\0'; ++columnOffset) {
            if (text[columnOffset] != '-') {
                writeCellIfInside(currentPlane, objectRow + rowOffset, objectColumn + columnOffset,
                                  text[columnOffset] == '1' ? 1 : 0);
            }
        }
    }
}
