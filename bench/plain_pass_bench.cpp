// A plain bit-packed generation to measure the program's passes against:
// 64 cells a word (no vectors), the neighbour sum by bitwise adders into a
// fresh plane, and the changed cells from the XOR of the old and the new
// word, counted one by one. No marks, no two planes kept in step, no
// painting. BM_PlainBitPackedGeneration and BM_Generation
// (generation_bench.cpp) run the same soup: a quarter of the cells live at
// random, the same seed, the first 1000 generations.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct PlainPlane {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t words = 0;  // per row
    std::vector<std::uint64_t> now;
    std::vector<std::uint64_t> next;
};

void seedPlain(PlainPlane& p, std::int32_t rows, std::int32_t columns)
{
    p.rows = rows;
    p.columns = columns;
    p.words = (columns + 63) / 64;
    p.now.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(p.words), 0);
    p.next = p.now;
    std::mt19937 generator(20261222);  // the seed and draw order of generation_bench.cpp
    for (std::int32_t i = 0; i < rows; ++i) {
        for (std::int32_t j = 0; j < columns; ++j) {
            if (generator() % 4 == 0) {
                p.now[static_cast<std::size_t>(i) * p.words + j / 64] |= std::uint64_t{1} << (j % 64);
            }
        }
    }
}

// One generation: the rule into next, then the changes counted and the
// planes swapped.
std::int64_t plainGeneration(PlainPlane& p)
{
    const std::int32_t w = p.words;
    const std::int32_t lastBit = (p.columns - 1) % 64;
    const std::uint64_t lastMask = lastBit == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (lastBit + 1)) - 1;
    for (std::int32_t i = 0; i < p.rows; ++i) {
        const std::uint64_t* rowsOf[3] = {p.now.data() + static_cast<std::size_t>((i + p.rows - 1) % p.rows) * w,
                                          p.now.data() + static_cast<std::size_t>(i) * w,
                                          p.now.data() + static_cast<std::size_t>((i + 1) % p.rows) * w};
        std::uint64_t* out = p.next.data() + static_cast<std::size_t>(i) * w;
        for (std::int32_t q = 0; q < w; ++q) {
            const std::int32_t west = q == 0 ? w - 1 : q - 1;
            const std::int32_t east = q == w - 1 ? 0 : q + 1;
            const int westShift = q == 0 ? lastBit : 63;
            const int eastShift = q == w - 1 ? lastBit : 63;
            std::uint64_t l[3];
            std::uint64_t c[3];
            std::uint64_t r[3];
            for (int k = 0; k < 3; ++k) {
                c[k] = rowsOf[k][q];
                l[k] = c[k] << 1 | (rowsOf[k][west] >> westShift & 1);
                r[k] = c[k] >> 1 | (rowsOf[k][east] & 1) << eastShift;
            }
            // The eight neighbours through full adders, to a count's bits.
            const std::uint64_t s0 = l[0] ^ c[0] ^ r[0];
            const std::uint64_t c0 = (l[0] & c[0]) | (r[0] & (l[0] ^ c[0]));
            const std::uint64_t s2 = l[2] ^ c[2] ^ r[2];
            const std::uint64_t c2 = (l[2] & c[2]) | (r[2] & (l[2] ^ c[2]));
            const std::uint64_t s1 = l[1] ^ r[1];
            const std::uint64_t c1 = l[1] & r[1];
            const std::uint64_t ones = s0 ^ s1 ^ s2;
            const std::uint64_t carry = (s0 & s1) | (s2 & (s0 ^ s1));
            const std::uint64_t twosLow = c0 ^ c1 ^ c2 ^ carry;
            const std::uint64_t twosHigh = (c0 & c1) | (c2 & carry) | ((c0 ^ c1) & (c2 ^ carry));
            const std::uint64_t fours = c0 & c1 & c2 & carry;
            out[q] = twosLow & ~twosHigh & ~fours & (ones | c[1]) & (q == w - 1 ? lastMask : ~std::uint64_t{0});
        }
    }
    std::int64_t changed = 0;
    const std::size_t n = p.now.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::uint64_t d = p.now[k] ^ p.next[k];
        while (d != 0) {
            ++changed;
            d &= d - 1;
        }
    }
    p.now.swap(p.next);
    return changed;
}

void BM_PlainBitPackedGeneration(benchmark::State& state)
{
    PlainPlane p;
    seedPlain(p, static_cast<std::int32_t>(state.range(1)), static_cast<std::int32_t>(state.range(0)));
    std::int64_t changed = 0;
    for (auto _ : state) {
        changed += plainGeneration(p);
    }
    benchmark::DoNotOptimize(changed);
    state.counters["changes_per_gen"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_PlainBitPackedGeneration)->Args({1920, 1080})->Args({3840, 2160})->Iterations(1000)
    ->Unit(benchmark::kMillisecond);
