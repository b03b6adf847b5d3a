// The hot passes one at a time, for comparing builds (compiler flags above
// all): the change pass, the cell-wise OR of an injection and the frame
// painter's fills (into the target, or into the cell layer) and drain of
// the dirty region, each on the planes or the frame of one 1920 x 1080
// generation.
#include "core/hot_code.h"  // first: this whole file is built at -O3
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/cell_planes.h"
#include "core/change_pass.h"
#include "core/rule_pass.h"
#include "platform/painting/cell_layer.h"
#include "platform/painting/frame_painter.h"


namespace {

// currentPlane with a quarter of the cells live at random, nextPlane one
// generation on (its rule pass done, the change pass not).
void seedOneGeneration(std::int16_t rows, std::int16_t columns)
{
    allocatePlane(currentPlane, rows, columns);
    allocatePlane(nextPlane, rows, columns);
    std::mt19937 generator(20261222);
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    for (std::uint8_t& cell : cells) {
        cell = generator() % 4 == 0 ? 1 : 0;
    }
    setPlaneCells(currentPlane, cells);
    copyPlane();
    rulePass();
}

void perCell(benchmark::State& state, double cells)
{
    state.counters["time_per_cell"] = benchmark::Counter(cells * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The change pass with a report that counts; each round starts again from
// the same two planes.
void BM_ChangePassAlone(benchmark::State& state)
{
    seedOneGeneration(1080, 1920);
    const std::vector<std::uint64_t> before = currentPlane.words;
    const std::vector<std::uint8_t> computed = planeActivity.computed;
    std::int64_t changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        currentPlane.words = before;
        planeActivity.computed = computed;
        state.ResumeTiming();
        changePass([&changed](std::int16_t, std::int16_t, bool) { ++changed; });
    }
    benchmark::DoNotOptimize(changed);
    perCell(state, 1920.0 * 1080.0);
}

void BM_OrAlone(benchmark::State& state)
{
    seedOneGeneration(1080, 1920);
    for (auto _ : state) {
        copyPlaneWhereEmpty();
        benchmark::ClobberMemory();
    }
    perCell(state, 1920.0 * 1080.0);
}

// A frame of pixels, 1920 x 1080, each palette index a grey.
void attachGreyFrame(Frame& frame, std::vector<std::uint32_t>& pixels)
{
    attachFrame(frame, pixels.data(), 1920, 1920, 1080, 1920, 1080);
    for (std::int32_t index = 0; index < 256; ++index) {
        frame.colours[static_cast<std::size_t>(index)] = static_cast<std::uint32_t>(index * 0x010101);
    }
}

// The fills of one generation's changed cells (a tenth of the cells, at
// random) of cell size range(0) on a 1920 x 1080 frame, and the drain of
// their dirty region.
void BM_FramePainter(benchmark::State& state)
{
    const auto cellSize = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint32_t> pixels(1920 * 1080);
    Frame frame;
    attachGreyFrame(frame, pixels);
    std::vector<FrameRect> rects;
    drainDirtyRects(frame, rects);
    std::mt19937 generator(20261222);
    std::vector<std::int32_t> cells;
    const std::int32_t columns = 1920 / cellSize;
    const std::int32_t rows = 1080 / cellSize;
    for (std::int32_t k = 0; k < rows * columns; ++k) {
        if (generator() % 10 == 0) {
            cells.push_back(k);
        }
    }
    std::int64_t rectCount = 0;
    for (auto _ : state) {
        std::int32_t colour = 4;
        for (const std::int32_t k : cells) {
            const std::int32_t left = k % columns * cellSize + 1;
            const std::int32_t top = k / columns * cellSize + 1;
            fillFrameRect(frame, left, top, left + cellSize - 1, top + cellSize - 1, colour);
            colour ^= 4;
        }
        drainDirtyRects(frame, rects);
        rectCount += static_cast<std::int64_t>(rects.size());
    }
    benchmark::DoNotOptimize(pixels.data());
    state.counters["cells"] = static_cast<double>(cells.size());
    state.counters["rects"] = static_cast<double>(rectCount) / static_cast<double>(state.iterations());
}

// Generations of a quiet picture into the cell layer, as when the pictures
// go as fills: per row of cells of size range(0) on a 1920 x 1080 frame,
// clusters of one to three changed cells (one cell in 40 starts one), each
// cell born or dying at random; each generation drained. Sixteen
// generations of runs, painted in turn.
void BM_LayerFills(benchmark::State& state)
{
    const auto cellSize = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint32_t> pixels(1920 * 1080);
    Frame frame;
    attachGreyFrame(frame, pixels);
    clearFrame(frame, 0);
    frame.spanLimit = maxFrameSpans;
    std::vector<FrameRect> rects;
    for (int k = 0; k < 4; ++k) {
        deferCellPixels(frame, true);
    }
    const std::int32_t columns = 1920 / cellSize;
    const std::int32_t rows = 1080 / cellSize;
    std::mt19937 generator(20261222);
    std::vector<std::vector<std::vector<CellRun>>> generations(16, std::vector<std::vector<CellRun>>(static_cast<std::size_t>(rows)));
    for (auto& generation : generations) {
        for (auto& runs : generation) {
            for (std::int32_t c = 0; c < columns; ++c) {
                if (generator() % 40 != 0) {
                    continue;
                }
                const std::int32_t cluster = 1 + static_cast<std::int32_t>(generator() % 3);
                for (std::int32_t k = 0; k < cluster && c < columns; ++k, ++c) {
                    const auto live = static_cast<std::uint16_t>(generator() % 2);
                    if (!runs.empty() && runs.back().first + runs.back().count == c && runs.back().live == live) {
                        ++runs.back().count;
                    } else {
                        runs.push_back({static_cast<std::uint16_t>(c), 1, live, 0});
                    }
                }
            }
        }
    }
    std::size_t turn = 0;
    std::int64_t spanCount = 0;
    for (auto _ : state) {
        const auto& generation = generations[turn++ % generations.size()];
        for (std::int32_t row = 0; row < rows; ++row) {
            const auto& runs = generation[static_cast<std::size_t>(row)];
            fillFrameCells(frame, row * cellSize + 1, cellSize, 1, runs.data(), static_cast<std::int32_t>(runs.size()), 4, 0);
        }
        spanCount += static_cast<std::int64_t>(frame.spans.size());
        drainDirtyRects(frame, rects);
        deferCellPixels(frame, true);
    }
    benchmark::DoNotOptimize(pixels.data());
    state.counters["spans"] = static_cast<double>(spanCount) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_LayerFills)->DenseRange(2, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangePassAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePainter)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);
