// Whole episodes of the real run loop against the in-memory window of the
// unit tests (tests/fake_window_facility.h), painted, and its changes taken,
// through the frame painter as the real presentation does, with no pause
// and no X server: generations a second of the program's own work, to set
// beside the real program's (bench/side_by_side.sh).
//
// The clock second at each episode's start fixes its cell size, colour
// cycle and start pattern; the benchmark picks the first second from 1000 on
// that gives the cell size asked for. At 1920 x 1080 it runs whole episodes
// (8000 generations), to set beside the real program's whole episodes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "control/episode_params.h"
#include "control/run_loop.h"
#include "core/cell_planes.h"
#include "display/cell_painter.h"
#include "display/screen_setup.h"
#include "seed/start_patterns.h"
#include "fake_window_facility.h"

namespace {

// About what a generation of the real program takes at cell size 1: the
// clock moves on with the episode, so the injected objects vary as they do
// on screen. Pauses move it further.
constexpr double secondsPerGeneration = 0.002;

// The first second from 1000 on whose episode draws the cell size and, when
// startMode is 0 or more, starts with that pattern (seed/start_patterns.h),
// -1 when none does: the start pattern is drawn from the clock again when
// the episode starts, so each candidate's episode is set up and seeded to
// see it. Both come from the second's first draw: cell size 1 starts with
// the horizontal or the vertical pair or the lattice, never a single object;
// cell size 2 with any of the four.
double secondForEpisode(std::int64_t cellSize, std::int64_t startMode, std::int32_t width, std::int32_t height)
{
    for (double second = 1000; second < 100000; ++second) {
        seedFromSeconds(second);
        if (drawCellSize() != cellSize) {
            continue;
        }
        if (startMode < 0) {
            return second + 0.25;
        }
        fake::reset();
        fake::displayWidth = width;
        fake::displayHeight = height;
        fake::clockSeconds = second + 0.25;
        if (chooseEpisodeParams() != ParamsOutcome::Ready) {
            continue;
        }
        allocatePlane(currentPlane, episodeParams.rows, episodeParams.columns);
        allocatePlane(nextPlane, episodeParams.rows, episodeParams.columns);
        seedStartPattern();
        if (episodeParams.startMode == startMode) {
            return second + 0.25;
        }
    }
    return -1;
}

// Args: cell size, display width, display height, generations per episode,
// start pattern (-1: whichever the first second of that cell size draws).
void BM_Episode(benchmark::State& state)
{
    const std::int64_t cellSize = state.range(0);
    const auto width = static_cast<std::int32_t>(state.range(1));
    const auto height = static_cast<std::int32_t>(state.range(2));
    const std::int64_t generations = state.range(3);
    const double start = secondForEpisode(cellSize, state.range(4), width, height);
    if (start < 0) {
        state.SkipWithError("no episode of that cell size starts with that pattern");
        return;
    }
    std::int64_t presents = 0;
    std::int64_t rects = 0;
    std::int64_t pixels = 0;
    for (auto _ : state) {
        fake::reset();
        fake::displayWidth = width;
        fake::displayHeight = height;
        fake::clockSeconds = start;
        fake::secondsPerTitle = secondsPerGeneration;
        fake::refreshSeconds = 1.0 / 60;  // without a pause, a picture at most once a refresh of a 60 Hz display
        fake::generationLimit = generations;
        initColours();
        mouseStartX = mouseStartY = 0;
        if (chooseEpisodeParams() != ParamsOutcome::Ready || episodeParams.cellSize != cellSize) {
            state.SkipWithError("the episode did not take the cell size asked for");
            return;
        }
        allocatePlane(currentPlane, episodeParams.rows, episodeParams.columns);
        allocatePlane(nextPlane, episodeParams.rows, episodeParams.columns);
        setUpScreen();
        try {
            runGenerations();
        } catch (const PollLimitReached&) {
        }
        presents += fake::presentCount;
        rects += fake::rectsPresented;
        pixels += fake::pixelsPresented;
    }
    const auto episodes = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * generations);
    state.counters["gen_per_s"] = benchmark::Counter(episodes * static_cast<double>(generations),
                                                      benchmark::Counter::kIsRate);
    state.counters["presents"] = static_cast<double>(presents) / episodes;
    state.counters["rects_per_present"] = presents > 0 ? static_cast<double>(rects) / static_cast<double>(presents) : 0;
    state.counters["pixels_per_present"] = presents > 0 ? static_cast<double>(pixels) / static_cast<double>(presents) : 0;
    state.counters["colour_cycle"] = episodeParams.colourCycle;
    state.counters["start_mode"] = static_cast<double>(episodeParams.startMode);
}

}  // namespace

BENCHMARK(BM_Episode)
    ->ArgNames({"cell", "width", "height", "gens", "start"})
    ->Args({1, 1920, 1080, 8000, -1})
    ->Args({2, 1920, 1080, 2000, -1})
    ->Args({3, 1920, 1080, 2000, -1})
    ->Args({5, 1920, 1080, 8000, -1})
    ->Args({1, 3840, 2160, 1000, -1})
    ->Args({1, 3840, 2160, 2000, 0})
    ->Args({1, 3840, 2160, 2000, 1})
    ->Args({1, 3840, 2160, 500, 2})
    ->Args({2, 3840, 2160, 2000, 0})
    ->Args({2, 3840, 2160, 2000, 1})
    ->Args({2, 3840, 2160, 1000, 2})
    ->Args({3, 3840, 2160, 2000, -1})
    ->Args({5, 3840, 2160, 2000, -1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
