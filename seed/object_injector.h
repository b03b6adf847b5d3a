// The object injector: one small object, chosen by the generation number
// mod 12, written into currentPlane at a randomly drawn place.
#pragma once

#include <cstdint>

// A generation number mod 12: which object that generation's injections write.
enum class ObjectKind : std::int64_t {
    RPentominoA = 0,
    RPentominoB = 1,
    RPentominoC = 2,
    RPentominoD = 3,
    GliderPlusCell = 4,
    Staircase = 5,
    BrokenColumn = 6,
    TenCellLine = 7,
    // 8, 9, 10 and 11 name no object
};

extern std::int16_t objectRow;     // top row of the latest object's box
extern std::int16_t objectColumn;  // left column of the latest object's box
extern std::int64_t objectKind;    // the ObjectKind of the latest call: its generation mod 12

// Reseeds, draws the row and then the column, and writes the object of
// generation forGeneration (nothing for kinds 8..11), leaving out any cell
// that would fall outside a grid too small for it.
void injectObject(std::int64_t forGeneration);
std::int16_t objectPlacement(std::int16_t size, double r);  // 3 + floor((size - 14) x r): the box's top row or left column
