// The start patterns: the live cells an episode begins from. Cells that
// would fall outside a grid too small for the pattern are left out.
#pragma once

#include <cstdint>

enum class StartMode : std::int64_t {
    HorizontalPair = 0,  // two horizontal lines, 6 rows apart
    VerticalPair = 1,    // two vertical lines, 18 columns apart
    Lattice = 2,         // six vertical and six horizontal lines around the centre
    SingleObject = 3,    // the first generation's object (an RPentominoB) at a random place
};

void seedStartPattern();                   // reseeds, draws episodeParams.startMode, writes it into the cleared currentPlane
std::int64_t startModeForDraw(double r);   // floor(13 x r) mod 4: HorizontalPair 4/13, the others 3/13 each
