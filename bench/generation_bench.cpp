// One generation as the run loop does it, the generation pass (rule and
// change in one sweep) with a painter that counts the changed cells it is
// handed as bits, and rulePass + changePassByRow with one that counts the
// cells of the runs; on planes
// seeded with 25% random live cells (all over, or in a band of rows), over
// their first 1000 generations; and the same with the cell-by-cell definition
// of the rule pass as reference.
#include "core/hot_code.h"  // first: this whole file is built at -O3
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/cell_planes.h"
#include "core/change_pass.h"
#include "core/generation_pass.h"
#include "core/rule_pass.h"


namespace {

constexpr int generationsMeasured = 1000;

// A quarter of the cells live at random; with liveRows, only in that many
// rows across the middle of the plane, the rest dead (as in an episode whose
// start pattern has not spread yet).
void seedRandomPlanes(std::int16_t rows, std::int16_t columns, std::int16_t liveRows = 0)
{
    allocatePlane(currentPlane, rows, columns);
    allocatePlane(nextPlane, rows, columns);
    std::mt19937 generator(20261222);
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    const std::size_t first = liveRows == 0 ? 0 : static_cast<std::size_t>(rows - liveRows) / 2 * columns;
    const std::size_t end = liveRows == 0 ? cells.size() : first + static_cast<std::size_t>(liveRows) * columns;
    for (std::size_t k = first; k < end; ++k) {
        cells[k] = generator() % 4 == 0 ? 1 : 0;
    }
    setPlaneCells(currentPlane, cells);
    copyPlane();
}

// The changed cells of a row handed over as bits.
std::int64_t countBits(const ChangedRow& changes)
{
    std::int64_t count = 0;
    for (std::int32_t q = changes.first; q < changes.end; ++q) {
        std::uint64_t x = changes.changed[q];
        x -= (x >> 1) & 0x5555555555555555u;
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        count += static_cast<std::int64_t>((x * 0x0101010101010101u) >> 56);
    }
    return count;
}

// The generation pass when pass is null, else pass followed by changePassByRow.
template <void (*pass)()>
void runGenerations(benchmark::State& state)
{
    const auto columns = static_cast<std::int16_t>(state.range(0));
    const auto rows = static_cast<std::int16_t>(state.range(1));
    seedRandomPlanes(rows, columns, static_cast<std::int16_t>(state.range(2)));
    std::int64_t changed = 0;
    for (auto _ : state) {
        if constexpr (pass == nullptr) {
            generationPass([&changed](std::int16_t, const ChangedRow& changes) { changed += countBits(changes); });
        } else {
            pass();
            changePassByRow([&changed](std::int16_t, const CellRun* runs, std::int32_t count) {
                for (std::int32_t r = 0; r < count; ++r) {
                    changed += runs[r].count;
                }
            });
        }
    }
    // The count as an input only: through the in-out form, GCC 12 with LTO
    // read the count from a stack slot it had given to other values in the
    // loop, and printed garbage.
    benchmark::DoNotOptimize(static_cast<const std::int64_t&>(changed));
    const double cells = static_cast<double>(rows) * columns;
    state.counters["time_per_cell"] = benchmark::Counter(
        cells * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["changes_per_gen"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
}

void BM_Generation(benchmark::State& state)
{
    runGenerations<nullptr>(state);
}

void BM_GenerationTwoPasses(benchmark::State& state)
{
    runGenerations<rulePass>(state);
}

void BM_GenerationPerCellReference(benchmark::State& state)
{
    runGenerations<rulePassPerCell>(state);
}

}  // namespace

// columns, rows, and the rows seeded (0: all).
BENCHMARK(BM_Generation)->Args({1920, 1080, 0})->Args({3840, 2160, 0})->Args({1919, 1079, 0})
    ->Args({1920, 1080, 100})->Iterations(generationsMeasured)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationTwoPasses)->Args({1920, 1080, 0})->Args({3840, 2160, 0})
    ->Iterations(generationsMeasured)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationPerCellReference)->Args({1920, 1080, 0})->Args({3840, 2160, 0})
    ->Iterations(generationsMeasured)->Unit(benchmark::kMillisecond);

namespace {

// The rule pass alone, on the seeded plane of the first generation; on a
// full plane and on one of 64 rows, which stays in the processor's caches (so
// the two giving the same time per cell says it is bound by arithmetic, not
// by memory).
void BM_RulePassAlone(benchmark::State& state)
{
    seedRandomPlanes(static_cast<std::int16_t>(state.range(1)), static_cast<std::int16_t>(state.range(0)));
    for (auto _ : state) {
        rulePass();
        benchmark::ClobberMemory();
    }
    state.counters["time_per_cell"] = benchmark::Counter(
        static_cast<double>(state.range(0) * state.range(1)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_RulePassAlone)->Args({1920, 1080})->Args({1920, 64})->Unit(benchmark::kMillisecond);
