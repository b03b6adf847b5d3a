/*
 * Seeds an episode with one of four patterns picked by a random draw. seedStartPattern stores the
 * drawn mode in episodeParams, then a helper writes live cells into currentPlane, or injectObject
 * places the single object. The line helpers set cells live and kill none, so currentPlane has to
 * be clear beforehand for the pattern to stand alone.
 */
#include "seed/start_patterns.h"

#include <cmath>

#include "control/episode_params.h"
#include "core/cell_planes.h"
#include "seed/object_injector.h"

namespace {

// The episode's first generation: the single-object start writes its object.
constexpr std::int64_t firstGeneration = 1;
// 1 % 12 is 1, RPentominoB; a first generation that selects another object stops the build.
static_assert(firstGeneration % 12 == static_cast<std::int64_t>(ObjectKind::RPentominoB));

// Lines run from index 5 to size - 5, leaving four free cells at either end.
constexpr std::int16_t firstLineIndex = 5;

std::int16_t lastLineIndex(std::int16_t size)
{
    // Below size 10 the result is under firstLineIndex, so the loops write nothing.
    return static_cast<std::int16_t>(size - 5);
}

void writeHorizontalPair()
{
    const std::int16_t rows = episodeParams.rows;
    const std::int16_t last = lastLineIndex(episodeParams.columns);
    for (std::int16_t j = firstLineIndex; j <= last; ++j) {
        writeCellIfInside(currentPlane, rows / 2 - 3, j, 1);
        writeCellIfInside(currentPlane, rows / 2 + 3, j, 1);
    }
}

void writeVerticalPair()
{
    const std::int16_t columns = episodeParams.columns;
    const std::int16_t last = lastLineIndex(episodeParams.rows);
    for (std::int16_t i = firstLineIndex; i <= last; ++i) {
        writeCellIfInside(currentPlane, i, columns / 2 - 9, 1);
        writeCellIfInside(currentPlane, i, columns / 2 + 9, 1);
    }
}

void writeLattice()
{
    const std::int16_t rowStep = static_cast<std::int16_t>(episodeParams.rows / 8);
    const std::int16_t centreRow = static_cast<std::int16_t>(episodeParams.rows / 2);
    const std::int16_t columnStep = static_cast<std::int16_t>(episodeParams.columns / 8);
    const std::int16_t centreColumn = static_cast<std::int16_t>(episodeParams.columns / 2);
    // No k is 0, so the centre line is left out: 100 columns give step 12 and centre 50, hence
    // lines at 14, 26, 38, 62, 74 and 86.
    const std::int64_t verticalOrder[6] = {-3, 3, -2, 2, -1, 1};
    const std::int64_t horizontalOrder[6] = {3, -3, 2, -2, 1, -1};

    const std::int16_t lastRow = lastLineIndex(episodeParams.rows);
    for (std::int16_t i = firstLineIndex; i <= lastRow; ++i) {
        for (const std::int64_t k : verticalOrder) {
            writeCellIfInside(currentPlane, i, centreColumn + k * columnStep, 1);
        }
    }
    const std::int16_t lastColumn = lastLineIndex(episodeParams.columns);
    for (std::int16_t j = firstLineIndex; j <= lastColumn; ++j) {
        for (const std::int64_t k : horizontalOrder) {
            writeCellIfInside(currentPlane, centreRow + k * rowStep, j, 1);
        }
    }
}

}  // namespace

std::int64_t startModeForDraw(double r)
{
    // r = 0.95 gives 12, and 12 mod 4 is 0: the thirteenth value is mode 0's extra share.
    return static_cast<std::int64_t>(std::floor(13.0 * r)) % 4;
}

void seedStartPattern()
{
    reseedFromClock();
    episodeParams.startMode = startModeForDraw(drawRandom());
    switch (static_cast<StartMode>(episodeParams.startMode)) {
    case StartMode::HorizontalPair:
        writeHorizontalPair();
        break;
    case StartMode::VerticalPair:
        writeVerticalPair();
        break;
    case StartMode::Lattice:
        writeLattice();
        break;
    case StartMode::SingleObject:
        // injectObject reseeds before its own draws, so the place does not continue the draw
        // above.
        injectObject(firstGeneration);
        break;
    }
}
