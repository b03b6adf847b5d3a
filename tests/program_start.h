// Puts the program-wide state the display and run-loop tests share back to
// how the program starts: a fresh fake desktop, the colour table filled, the
// pointer start at (0, 0), generation 1 and no episode chosen yet.
#pragma once

#include "control/episode_params.h"
#include "control/run_loop.h"
#include "display/cell_painter.h"
#include "display/screen_setup.h"
#include "fake_window_facility.h"

inline void resetToProgramStart()
{
    fake::reset();
    initColours();
    mouseStartX = 0;
    mouseStartY = 0;
    mouseButtons = 0;
    generation = 1;
    colourSlot = 1;
    keptKey.clear();
    episodeParams = {};
}
