// Puts the program-wide state the display and run-loop tests share back to
// how the program starts (a fresh fake desktop, the colour table filled, the
// pointer start at (0, 0), generation 1 and no episode chosen yet), and sets
// up an episode of chosen parameters.
#pragma once

#include "control/episode_params.h"
#include "control/run_loop.h"
#include "core/cell_planes.h"
#include "display/cell_painter.h"
#include "display/screen_setup.h"
#include "fake_window_facility.h"

inline void resetToProgramStart()
{
    fake::reset();
    initColours();
    mouseStartX = 0;
    mouseStartY = 0;
    generation = 1;
    colourSlot = 1;
    keptKey.clear();
    episodeParams = {};
}

// Chosen parameters in place of chooseEpisodeParams's draws: an episode of
// width x height pixels in cells of cellSize, with both planes allocated.
inline void useEpisode(std::int16_t width, std::int16_t height, std::int16_t cellSize,
                       std::int16_t colourCycle = 3, std::int16_t frameDelayMs = 0)
{
    episodeParams = {};
    episodeParams.screenWidth = width;
    episodeParams.screenHeight = height;
    episodeParams.cellSize = cellSize;
    episodeParams.columns = static_cast<std::int16_t>(width / cellSize);
    episodeParams.rows = static_cast<std::int16_t>(height / cellSize);
    episodeParams.frameDelayMs = frameDelayMs;
    episodeParams.colourCycle = colourCycle;
    allocatePlane(currentPlane, episodeParams.rows, episodeParams.columns);
    allocatePlane(nextPlane, episodeParams.rows, episodeParams.columns);
}
