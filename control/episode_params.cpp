/*
 * Works out one episode's geometry and pacing in a fixed order: the queried size is clamped, a
 * cell size is drawn, the edges are cut to whole cells, then the delay and colour cycle follow.
 * Results land in the global episodeParams, which is already overwritten when DisplayTooSmall is
 * returned. Seeding uses whole seconds, so reseeding within the same second replays the same
 * draws.
 */
#include "control/episode_params.h"

#include <algorithm>
#include <cmath>

#include "platform/system_clock.h"
#include "platform/window_facility.h"

EpisodeParams episodeParams{};
std::int64_t queriedWidth = 0;
std::int64_t queriedHeight = 0;
std::mt19937 randomGenerator;

void reseedFromClock()
{
    seedFromSeconds(monotonicSeconds());
}

void seedFromSeconds(double seconds)
{
    const auto whole = static_cast<std::int64_t>(seconds);  // truncates toward zero
    randomGenerator.seed(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

double drawRandom()
{
    return static_cast<double>(static_cast<std::uint32_t>(randomGenerator())) / 4294967296.0;
}

std::int16_t drawCellSize()
{
    return static_cast<std::int16_t>(1 + std::floor(5.0 * drawRandom()));
}

std::int16_t frameDelayFor(std::int16_t rows, std::int16_t columns, std::int16_t cellSize)
{
    if (cellSize == 1) {
        return 0;
    }
    // For 540 rows and 960 columns this is 461 x 961 = 443021, which gives 14.77 and so a pause of
    // 15 ms.
    const std::int64_t product = (1001 - static_cast<std::int64_t>(rows)) *
                                 (1921 - static_cast<std::int64_t>(columns));
    // nearbyint rounds in the default mode, to nearest with ties to even.
    return static_cast<std::int16_t>(std::nearbyint(static_cast<double>(product) / 30000.0));
}

ParamsOutcome chooseEpisodeParams()
{
    const ScreenSize size = queryScreenSize();
    // Returns before any global is written, so the previous episode's values stay. A size of 0
    // passes here and ends as DisplayTooSmall.
    if (!size.ok || size.width < 0 || size.height < 0) {
        return ParamsOutcome::SizeQueryFailed;
    }
    queriedWidth = size.width;
    queriedHeight = size.height;
    EpisodeParams& p = episodeParams;
    p.screenWidth = static_cast<std::int16_t>(std::min(size.width, largestScreenEdge));
    p.screenHeight = static_cast<std::int16_t>(std::min(size.height, largestScreenEdge));

    reseedFromClock();
    p.cellSize = drawCellSize();

    // A 1366 pixel edge at cell size 4 loses 2 pixels, giving 1364 and 341 columns.
    p.screenWidth = static_cast<std::int16_t>(p.screenWidth - p.screenWidth % p.cellSize);
    p.screenHeight = static_cast<std::int16_t>(p.screenHeight - p.screenHeight % p.cellSize);
    p.columns = static_cast<std::int16_t>(p.screenWidth / p.cellSize);
    p.rows = static_cast<std::int16_t>(p.screenHeight / p.cellSize);
    p.frameDelayMs = frameDelayFor(p.rows, p.columns, p.cellSize);

    // In an unchanged clock second r is the one that gave cellSize: r = 0.47 yields cell size 3
    // and cycle 7.
    reseedFromClock();
    p.colourCycle = static_cast<std::int16_t>(3 + std::floor(10.0 * drawRandom()));

    if (p.rows < 1 || p.columns < 1) {
        return ParamsOutcome::DisplayTooSmall;
    }
    return ParamsOutcome::Ready;
}
