#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "control/run_loop.h"

#include <new>

#include "control/episode_params.h"
#include "core/cell_planes.h"
#include "core/generation_pass.h"
#include "display/cell_painter.h"
#include "display/screen_setup.h"
#include "platform/console.h"
#include "platform/system_clock.h"
#include "platform/window_facility.h"
#include "seed/object_injector.h"
#include "seed/start_patterns.h"


std::int64_t generation = 1;
std::int64_t colourSlot = 1;
std::string keptKey;

bool injectionAllowed(std::int64_t startMode, std::int64_t generation, std::int16_t cellSize)
{
    return startMode != static_cast<std::int64_t>(StartMode::Lattice) || generation > 7400 / cellSize;
}

void checkUserExit()
{
    const bool keyWaitingHere = !pollKey().empty();
    if (keyWaitingHere || !keptKey.empty()) {
        endProgram();
    }
    const MouseState mouse = readMouse();
    const std::int64_t mouseX = mouse.x;
    const std::int64_t mouseY = mouse.y;
    const std::int64_t mouseButtons = mouse.buttons;
    const std::int64_t dx = mouseStartX - mouseX;
    const std::int64_t dy = mouseStartY - mouseY;
    if (dx > 30 || dx < -30 || dy > 30 || dy < -30) {
        endProgram();
    }
    if (mouseButtons != 0) {
        endProgram();
    }
    // Where the focus and the pointer went by themselves is no input.
    if (mouse.focusTakenByUser) {
        endProgram();
    }
}

void pauseAfterGeneration(std::int16_t frameDelayMs)
{
    std::int32_t remaining = frameDelayMs;
    while (remaining > 0) {
        std::int32_t step = remaining;
        if (frameDelayMs >= 100 && remaining > 50) {
            if (!keptKey.empty() || keyWaiting()) {
                return;  // the key stays waiting for the exit check
            }
            step = 50;
        }
        const std::int32_t due = millisecondsToRefresh();
        if (due >= 0 && due < step) {
            // The picture waiting goes out at the refresh within the pause.
            sleepMilliseconds(due);
            presentScreen(true);
            step -= due;
            remaining -= due;
            if (due == 0 && millisecondsToRefresh() == 0) {
                // Not taken (the window is gone): the rest as one sleep.
                sleepMilliseconds(remaining);
                return;
            }
            continue;
        }
        sleepMilliseconds(step);
        remaining -= step;
    }
}

void runGenerations()
{
    const EpisodeParams& p = episodeParams;
    generation = 1;
    seedStartPattern();
    copyPlane();
    for (;;) {
        setTitle(titlePrefix + std::to_string(generation));
        if (generation % 4 == 0 && injectionAllowed(p.startMode, generation, p.cellSize)) {
            injectObject(generation);
            copyPlaneWhereEmpty();
        }
        colourSlot = generation % p.colourCycle + 1;
        generationPass(paintChangedRow);
        if (injectionAllowed(p.startMode, generation, p.cellSize) && generation % 5 == 0) {
            injectObject(generation);
        }
        // At most one picture per display refresh: this generation's goes
        // out now if a refresh is due, else it waits, and goes out at the
        // refresh within the pause when the pause reaches it, or with a
        // later generation's, merged into it. The episode's last generation
        // goes out at once: it stays on screen until the next episode's
        // window replaces it.
        presentScreen(generation < lastGeneration);
        pauseAfterGeneration(p.frameDelayMs);
        checkUserExit();
        ++generation;
        const std::string first = pollKey();
        const std::string second = pollKey();
        // A key these polls take that does not end the episode is the user's
        // touch all the same: it ends the program at the next exit check.
        if (!first.empty() && first != "c") {
            keptKey = first;
        } else if (!second.empty() && second != "C") {
            keptKey = second;
        }
        if (first == "c" || second == "C" || generation > lastGeneration ||
            windowSizeChanged(queriedWidth, queriedHeight)) {
            return;
        }
    }
}

void waitForRoomForACell()
{
    sleepMilliseconds(smallWindowWaitMs);
    if (!pollKey().empty()) {
        endProgram();
    }
}

std::string runEpisodes()
{
    initColours();
    if (!drawingAsGuest()) {
        clearConsole();  // a guest leaves its host's terminal alone
    }
    for (;;) {
        switch (chooseEpisodeParams()) {
        case ParamsOutcome::Ready:
            break;
        case ParamsOutcome::SizeQueryFailed:
            return "cannot open a window: " + facilityError();
        case ParamsOutcome::DisplayTooSmall:
            if (drawingAsGuest()) {
                waitForRoomForACell();
                continue;
            }
            return "cannot open a window: the display is smaller than one cell of " +
                   std::to_string(episodeParams.cellSize) + " pixels";
        }
        try {
            allocatePlane(currentPlane, episodeParams.rows, episodeParams.columns);
            allocatePlane(nextPlane, episodeParams.rows, episodeParams.columns);
        } catch (const std::bad_alloc&) {
            return "not enough memory for a grid of " + std::to_string(episodeParams.columns) +
                   " x " + std::to_string(episodeParams.rows) + " cells";
        }
        if (!setUpScreen()) {
            return "cannot open a window: " + facilityError();
        }
        runGenerations();
    }
}
