#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/generation_rule.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/cell_vector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif


std::vector<std::uint16_t> changedColumns;

// With GCC on x86-64 the rule pass is built twice, for the baseline
// instruction set and for processors with 256-bit vectors (x86-64-v3), and
// the loader picks the one the processor runs: it is two to three times as
// fast there. TORUSLIFE_BASELINE_ONLY (the CMake option of that name) builds
// the baseline alone, so that a machine with those vectors tests it too: CI
// runs the unit tests of such a build (.ci/run).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(TORUSLIFE_BASELINE_ONLY)
#define WITH_WIDE_VECTOR_CLONE __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define WITH_WIDE_VECTOR_CLONE
#endif

namespace {
std::vector<std::uint8_t> columnSums;  // rulePass scratch: the three-row sums of one row, with a wrapped cell at each end
}

std::int16_t countNeighbours(std::int16_t i, std::int16_t j)
{
    std::int16_t count = 0;
    for (std::int16_t scanRow = static_cast<std::int16_t>(i - 1); scanRow <= i + 1; ++scanRow) {
        for (std::int16_t scanColumn = static_cast<std::int16_t>(j - 1); scanColumn <= j + 1;
             ++scanColumn) {
            const std::int16_t row = wrapIndex(scanRow, currentPlane.rows);
            const std::int16_t column = wrapIndex(scanColumn, currentPlane.columns);
            if (readCell(currentPlane, row, column) == 1) {
                ++count;
            }
        }
    }
    if (readCell(currentPlane, i, j) == 1) {
        --count;
    }
    return count;
}

void applyRule(std::int16_t i, std::int16_t j, std::int16_t neighbourCount)
{
    const std::uint8_t v = readCell(currentPlane, i, j);
    if (v == 0 && neighbourCount == 3) {
        writeCell(nextPlane, i, j, 1);
    }
    if (v == 1 && neighbourCount <= 1) {
        writeCell(nextPlane, i, j, 0);
    }
    if (v == 1 && neighbourCount > 3) {
        writeCell(nextPlane, i, j, 0);
    }
}

void rulePassPerCell()
{
    for (std::int16_t i = 1; i <= currentPlane.rows; ++i) {
        for (std::int16_t j = 1; j <= currentPlane.columns; ++j) {
            applyRule(i, j, countNeighbours(i, j));
        }
    }
}

namespace {

std::vector<std::uint8_t> rowMarks;  // rulePass scratch: the changed marks of three rows, ORed

// computed := the changed marks spread to the eight neighbouring stretches,
// wrapped across the torus.
void chooseStretchesToCompute()
{
    const std::int32_t rows = planeActivity.rows;
    const std::int32_t stretches = planeActivity.stretches;
    if (rows <= 0 || stretches <= 0) {
        return;
    }
    rowMarks.resize(static_cast<std::size_t>(stretches));
    std::uint8_t* marks = rowMarks.data();
    const std::uint8_t* changed = planeActivity.changed.data();
    for (std::int32_t i = 0; i < rows; ++i) {
        const std::uint8_t* above = changed + static_cast<std::size_t>(i == 0 ? rows - 1 : i - 1) * stretches;
        const std::uint8_t* here = changed + static_cast<std::size_t>(i) * stretches;
        const std::uint8_t* below = changed + static_cast<std::size_t>(i == rows - 1 ? 0 : i + 1) * stretches;
        std::uint8_t* computed = planeActivity.computed.data() + static_cast<std::size_t>(i) * stretches;
        for (std::int32_t s = 0; s < stretches; ++s) {
            marks[s] = static_cast<std::uint8_t>(above[s] | here[s] | below[s]);
        }
        if (stretches == 1) {
            computed[0] = marks[0];
            continue;
        }
        computed[0] = static_cast<std::uint8_t>(marks[stretches - 1] | marks[0] | marks[1]);
        for (std::int32_t s = 1; s + 1 < stretches; ++s) {
            computed[s] = static_cast<std::uint8_t>(marks[s - 1] | marks[s] | marks[s + 1]);
        }
        computed[stretches - 1] = static_cast<std::uint8_t>(marks[stretches - 2] | marks[stretches - 1] | marks[0]);
    }
}

// sums[j + 1] := the three rows' sum at column j, 32 columns from j; ORed
// into anyLive.
[[gnu::always_inline]] inline void sumColumns(const std::uint8_t* above, const std::uint8_t* here,
                                              const std::uint8_t* below, std::uint8_t* sums, std::int32_t j,
                                              CellVector& anyLive)
{
    CellVector a;
    CellVector h;
    CellVector b;
    std::memcpy(&a, above + j, sizeof a);
    std::memcpy(&h, here + j, sizeof h);
    std::memcpy(&b, below + j, sizeof b);
    const CellVector sum = a + h + b;
    std::memcpy(sums + j + 1, &sum, sizeof sum);
    anyLive |= sum;
}

// The rule on the 32 cells from column j, from sums[j .. j + 33].
[[gnu::always_inline]] inline void applyRuleVector(const std::uint8_t* sums, const std::uint8_t* here, std::uint8_t* out,
                                                   std::int32_t j)
{
    CellVector left;
    CellVector middle;
    CellVector right;
    CellVector v;
    CellVector o;
    std::memcpy(&left, sums + j, sizeof left);
    std::memcpy(&middle, sums + j + 1, sizeof middle);
    std::memcpy(&right, sums + j + 2, sizeof right);
    std::memcpy(&v, here + j, sizeof v);
    std::memcpy(&o, out + j, sizeof o);
    const CellVector n = left + middle + right - v;
    // A cell lives on exactly when (n | v) == 3 (born with 3, kept
    // with 2 or 3). Tested without a comparison, which GCC makes a
    // loop over the cells where the processor has no 32-byte
    // vectors: y = (n | v) ^ 3 is at most 11, and y - 1 wraps to
    // have bit 7 set only for y = 0.
    const CellVector y = (n | v) ^ 3;
    const CellVector lives = ((CellVector)(y - 1) & ~y) >> 7;
    const CellVector birth = lives & ~v;
    const CellVector death = v & ~lives & 1;
    const CellVector result = birth | (o & ~death);
    std::memcpy(out + j, &result, sizeof result);
}

}  // namespace

// Row-wise: the three wrapped rows (which may be the same row on planes of one
// or two rows) are summed per column into columnSums[1..columns], with
// columnSums[0] and [columns + 1] the wrapped end columns. A cell's nine visits
// are then the three sums around it, less its own value: the same count as
// countNeighbours, aliasing included. The rule is applied branch-free, 32
// cells at a time; a row or a run of stretches that is not a whole number of
// vectors ends with its last 32 cells, which repeats some cells to the same
// result (the sums depend only on currentPlane, and birth | (out & !death)
// gives the same out when applied twice, since a birth and a death never meet
// in one cell). Rows narrower than a vector go cell by cell. Only the runs of
// stretches next to a change are looked at (see PlaneActivity), and a whole
// row whose three rows are all dead keeps nextPlane as it is.
WITH_WIDE_VECTOR_CLONE void rulePass()
{
    const std::int16_t rows = currentPlane.rows;
    const std::int16_t columns = currentPlane.columns;
    columnSums.resize(static_cast<std::size_t>(columns) + 2);
    std::uint8_t* sums = columnSums.data();
    const std::uint8_t* current = currentPlane.cells.data();
    std::uint8_t* next = nextPlane.cells.data();
    // The vectors' columns: 0, 32, ... and, unless that ends the row, the
    // last 32. Empty for rows narrower than a vector.
    const std::int32_t lastVector = columns - vectorCells;
    chooseStretchesToCompute();
    const std::int32_t stretches = planeActivity.stretches;

    for (std::int16_t i = 1; i <= rows; ++i) {
        const std::uint8_t* computed = planeActivity.computed.data() + static_cast<std::size_t>(i - 1) * stretches;
        const std::uint8_t* above = current + cellOffset(currentPlane, wrapIndex(static_cast<std::int16_t>(i - 1), rows), 1);
        const std::uint8_t* here = current + cellOffset(currentPlane, i, 1);
        const std::uint8_t* below = current + cellOffset(currentPlane, wrapIndex(static_cast<std::int16_t>(i + 1), rows), 1);
        std::uint8_t* out = next + cellOffset(nextPlane, i, 1);

        std::int32_t whole = 0;
        for (std::int32_t s = 0; s < stretches; ++s) {
            whole += computed[s];
        }
        if (whole == 0) {
            continue;
        }
        if (whole < stretches) {
            // Runs of stretches (a row of more than one, so at least 65
            // columns): the sums of the run's columns and of the one on each
            // side, then the rule on the run.
            for (std::int32_t s = 0; s < stretches;) {
                if (computed[s] == 0) {
                    ++s;
                    continue;
                }
                const std::int32_t first = s;
                while (s < stretches && computed[s] != 0) {
                    ++s;
                }
                const std::int32_t end = std::min(s * stretchCells, static_cast<std::int32_t>(columns));
                const std::int32_t start = std::min(first * stretchCells, end - vectorCells);
                CellVector unused = {};
                for (std::int32_t j = start;; j += vectorCells) {
                    j = std::min(j, end - vectorCells);
                    sumColumns(above, here, below, sums, j, unused);
                    if (j == end - vectorCells) {
                        break;
                    }
                }
                const std::int32_t left = start == 0 ? columns - 1 : start - 1;
                const std::int32_t right = end == columns ? 0 : end;
                sums[start] = static_cast<std::uint8_t>(above[left] + here[left] + below[left]);
                sums[end + 1] = static_cast<std::uint8_t>(above[right] + here[right] + below[right]);
                for (std::int32_t j = start;; j += vectorCells) {
                    j = std::min(j, end - vectorCells);
                    applyRuleVector(sums, here, out, j);
                    if (j == end - vectorCells) {
                        break;
                    }
                }
            }
            continue;
        }

        if (lastVector < 0) {
            for (std::int32_t j = 0; j < columns; ++j) {
                sums[j + 1] = static_cast<std::uint8_t>(above[j] + here[j] + below[j]);
            }
        } else {
            CellVector anyLive = {};
            for (std::int32_t j = 0;; j += vectorCells) {
                j = j < lastVector ? j : lastVector;
                sumColumns(above, here, below, sums, j, anyLive);
                if (j == lastVector) {
                    break;
                }
            }
            // Three dead rows: no birth and no death in the middle one.
            std::uint64_t words[sizeof anyLive / 8];
            std::memcpy(words, &anyLive, sizeof words);
            std::uint64_t live = 0;
            for (const std::uint64_t w : words) {
                live |= w;
            }
            if (live == 0) {
                continue;
            }
        }
        sums[0] = sums[columns];
        sums[columns + 1] = sums[1];

        if (lastVector < 0) {
            for (std::int32_t j = 0; j < columns; ++j) {
                const std::uint8_t v = here[j];
                const std::uint8_t n = static_cast<std::uint8_t>(sums[j] + sums[j + 1] + sums[j + 2] - v);
                const std::uint8_t birth = (v == 0) & (n == 3);
                const std::uint8_t death = (v == 1) & ((n <= 1) | (n > 3));
                out[j] = static_cast<std::uint8_t>(birth | (out[j] & (death ^ 1)));
            }
            continue;
        }
        for (std::int32_t j = 0;; j += vectorCells) {
            j = j < lastVector ? j : lastVector;
            applyRuleVector(sums, here, out, j);
            if (j == lastVector) {
                break;
            }
        }
    }
}

namespace {

// Bit k set where cell k of the 64 at a and b differ.
std::uint64_t differingCells(const std::uint8_t* a, const std::uint8_t* b)
{
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    for (int q = 0; q < 4; ++q) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * q));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * q));
        const auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        mask |= static_cast<std::uint64_t>(equal ^ 0xFFFFu) << (16 * q);
    }
#else
    for (int q = 0; q < 8; ++q) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + 8 * q, 8);
        std::memcpy(&y, b + 8 * q, 8);
        std::uint64_t d = x ^ y;  // fold each byte onto its lowest bit
        d |= d >> 4;
        d |= d >> 2;
        d |= d >> 1;
        d &= 0x0101010101010101u;
        // Gathers the eight low bits, byte k's to bit 56 + k (the partial
        // products land on distinct bits, so nothing carries).
        mask |= ((d * 0x0102040810204080u) >> 56) << (8 * q);
    }
#endif
    return mask;
}

// std::popcount would be a library call without a popcount instruction in
// the baseline instruction set; this is a dozen register operations.
int countBits(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// The lowest set bit's index; 63 for an empty mask (an entry past the count).
int lowestBit(std::uint64_t mask)
{
    return std::countr_zero(mask | (std::uint64_t{1} << 63));
}

}  // namespace

namespace {

// The stretch of 64 cells from column j: writes the columns of its differing
// cells to out, eight at a time without a branch per cell (entries past the
// count are overwritten later, hence the room), takes nextPlane's cells as a
// whole and returns how many differed.
[[gnu::always_inline]] inline int updateStretch(std::uint8_t* current, const std::uint8_t* next, std::int32_t j,
                  std::uint16_t* out)
{
    std::uint64_t mask = differingCells(current + j, next + j);
    if (mask == 0) {
        return 0;
    }
    const int differing = countBits(mask);
    for (int r = 0; r < 8; ++r) {
        out[r] = static_cast<std::uint16_t>(j + lowestBit(mask));
        mask &= mask - 1;
    }
    for (int r = 8; mask != 0; ++r) {
        out[r] = static_cast<std::uint16_t>(j + lowestBit(mask));
        mask &= mask - 1;
    }
    std::memcpy(current + j, next + j, 64);
    return differing;
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(TORUSLIFE_BASELINE_ONLY)
#define WITH_WIDE_UPDATE_ROW 1
namespace {

// updateRow with 32-byte vectors: a stretch of 64 cells is two compares.
// The same results as the baseline's; chosen once, by the processor.
// For each byte value, the positions of its set bits, lowest first (the
// rest 0): eight differing cells' columns at once.
struct BitPositions {
    std::uint8_t at[256][8];
};
constexpr BitPositions makeBitPositions()
{
    BitPositions table{};
    for (int value = 0; value < 256; ++value) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((value >> bit & 1) != 0) {
                table.at[value][n++] = static_cast<std::uint8_t>(bit);
            }
        }
    }
    return table;
}
constexpr BitPositions bitPositions = makeBitPositions();

[[gnu::always_inline]] inline __attribute__((target("avx2,popcnt,bmi"))) int updateStretchWide(
    std::uint8_t* current, const std::uint8_t* next, std::int32_t j, std::uint16_t* out)
{
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(current + j));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next + j));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(current + j + 32));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next + j + 32));
    const auto equal0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
    const auto equal1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
    std::uint64_t mask = ~(static_cast<std::uint64_t>(equal1) << 32 | equal0);
    if (mask == 0) {
        return 0;
    }
    const int differing = __builtin_popcountll(mask);
    if (differing > 8) {
        // Many: a byte of the mask at a time, its columns from the table
        // (eight entries written, as many kept as it has bits).
        for (int q = 0; q < 8; ++q) {
            const auto byte = static_cast<std::uint32_t>(mask >> (8 * q) & 0xFF);
            const __m128i positions = _mm_cvtepu8_epi16(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bitPositions.at[byte])));
            const __m128i columns = _mm_add_epi16(positions, _mm_set1_epi16(static_cast<short>(j + 8 * q)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), columns);
            out += __builtin_popcount(byte);
        }
    } else {
        for (int r = 0; r < 8; ++r) {
            out[r] = static_cast<std::uint16_t>(j + __builtin_ctzll(mask | std::uint64_t{1} << 63));
            mask &= mask - 1;
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(current + j), b0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(current + j + 32), b1);
    return differing;
}

// updateRow's loop over the stretches, written out again: GCC inlines the
// 32-byte stretch only into a function built for the same processors.
__attribute__((target("avx2,popcnt,bmi"))) std::int32_t updateRowWide(std::uint8_t* current, const std::uint8_t* next,
                                                                      std::int32_t columns, std::uint16_t* changed,
                                                                      const std::uint8_t* computed, std::uint8_t* marks)
{
    std::int32_t count = 0;
    const std::int32_t stretches = (columns + 63) / 64;
    for (std::int32_t s = 0; s < stretches; ++s) {
        if (computed[s] != 0) {
            const int differing = updateStretchWide(current, next, std::min(s * 64, columns - 64), changed + count);
            count += differing;
            marks[s] = static_cast<std::uint8_t>(differing != 0);
        }
    }
    return count;
}

bool wideUpdateRowRuns()
{
    __builtin_cpu_init();  // this runs before main, perhaps before the library's own initialisation
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

const bool wideUpdateRow = wideUpdateRowRuns();

}  // namespace
#endif

// Sixty-four cells at a time, a stretch without a difference costing one
// compare, and only the stretches computed. A row that is not a whole number
// of stretches ends with the last 64 cells of the row: the part of it in the
// stretch before is equal by now (brought up to date, or not computed and so
// equal all along), so it only adds the cells of the last stretch. Rows
// narrower than 64 go cell by cell.
std::int32_t updateRow(std::uint8_t* current, const std::uint8_t* next, std::int32_t columns,
                       std::uint16_t* changed, const std::uint8_t* computed, std::uint8_t* marks)
{
    std::int32_t count = 0;
    if (columns < 64) {
        if (computed[0] == 0) {
            return 0;
        }
        for (std::int32_t j = 0; j < columns; ++j) {
            changed[count] = static_cast<std::uint16_t>(j);
            count += current[j] != next[j];
            current[j] = next[j];
        }
        marks[0] = static_cast<std::uint8_t>(count != 0);
        return count;
    }
#if WITH_WIDE_UPDATE_ROW
    if (wideUpdateRow) {
        return updateRowWide(current, next, columns, changed, computed, marks);
    }
#endif
    const std::int32_t stretches = (columns + 63) / 64;
    for (std::int32_t s = 0; s < stretches; ++s) {
        if (computed[s] != 0) {
            const int differing = updateStretch(current, next, std::min(s * 64, columns - 64), changed + count);
            count += differing;
            marks[s] = static_cast<std::uint8_t>(differing != 0);
        }
    }
    return count;
}
