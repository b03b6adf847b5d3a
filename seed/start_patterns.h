// The start patterns: the live cells an episode begins from.
#pragma once

#include <cstdint>

enum class StartMode : std::int64_t {
    HorizontalPair = 0,  // two horizontal lines, 6 rows apart
    VerticalPair = 1,    // two vertical lines, 18 columns apart
    Lattice = 2,         // six vertical and six horizontal lines around the centre
    SingleObject = 3,    // one RPentominoB at a random place
};

// Reseeds, draws episodeParams.startMode and writes its pattern into the
// (cleared) currentPlane. Cells that would fall outside a grid too small for
// the pattern are left out.
void seedStartPattern();

// floor(13 x r) mod 4: HorizontalPair 4/13, the others 3/13 each.
std::int64_t startModeForDraw(double r);
