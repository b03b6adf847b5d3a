#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/busy_words.h"

// The helpers here (and livesOn) take and give vectors, which GCC warns would be passed
// differently with and without AVX; they are always inlined, so no vector
// crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/rule_word.h"

namespace {

// Four words of a row: GCC's vectors, which the AVX2 form computes in one
// register and the others in two or four.
constexpr std::int32_t lanes = 4;
typedef std::uint64_t Words __attribute__((vector_size(lanes * sizeof(std::uint64_t))));
typedef std::uint64_t Pair __attribute__((vector_size(2 * sizeof(std::uint64_t))));

[[gnu::always_inline]] inline Words load(const std::uint64_t* p)
{
    Words w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

[[gnu::always_inline]] inline void store(std::uint64_t* p, Words w)
{
    std::memcpy(p, &w, sizeof w);
}

}  // namespace

// GCC and Clang build the function twice on x86-64 and pick one when the
// program is loaded; elsewhere the vectors take what the target has.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define TORUSLIFE_AVX2_OR_DEFAULT __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef TORUSLIFE_AVX2_OR_DEFAULT
#define TORUSLIFE_AVX2_OR_DEFAULT
#endif

// The four words' neighbours one cell to the west and to the east come from
// the loads one word before and one after: word q's west neighbour column is
// bit 63 of word q - 1, its east one bit 0 of word q + 1.
TORUSLIFE_AVX2_OR_DEFAULT
WordSpan ruleAndChangeBusyWords(const std::uint64_t* above, const std::uint64_t* here, const std::uint64_t* below,
                                std::uint64_t* next, std::uint64_t* bits, std::uint8_t* marks, std::int32_t from,
                                std::int32_t to)
{
    WordSpan changed{to, from};
    std::int32_t q = from;
    for (; q + lanes <= to; q += lanes) {
        const Words a = load(above + q);
        const Words h = load(here + q);
        const Words b = load(below + q);
        const Words lives =
            livesOn(a << 1 | load(above + q - 1) >> 63, a, a >> 1 | load(above + q + 1) << 63,
                    h << 1 | load(here + q - 1) >> 63, h, h >> 1 | load(here + q + 1) << 63,
                    b << 1 | load(below + q - 1) >> 63, b, b >> 1 | load(below + q + 1) << 63);
        const Words now = (lives & ~h) | (load(next + q) & ~(h & ~lives));
        const Words differing = h ^ now;
        store(next + q, now);
        store(bits + q, differing);
        // The four marks as the bytes of a number, lowest word lowest: 1 in
        // each lane whose word changed (without a compare of 64-bit lanes,
        // which SSE2 lacks), then the upper two lanes folded onto the lower
        // two at bytes 2 and 3, and those two folded onto one.
        const Words changedLanes = (differing | -differing) >> 63;
        const Pair folded = __builtin_shufflevector(changedLanes, changedLanes, 0, 1) |
                            __builtin_shufflevector(changedLanes, changedLanes, 2, 3) << 16;
        const auto four = static_cast<std::uint32_t>(folded[0] | folded[1] << 8);
        const std::uint32_t inMemoryOrder = std::endian::native == std::endian::little ? four : __builtin_bswap32(four);
        std::memcpy(marks + q, &inMemoryOrder, sizeof inMemoryOrder);
        if (four != 0) {
            changed.first = std::min(changed.first, q + static_cast<std::int32_t>(std::countr_zero(four) / 8u));
            changed.end = q + lanes - static_cast<std::int32_t>(std::countl_zero(four) / 8u);
        }
    }
    for (; q < to; ++q) {
        const WordFate fate = ruleOnWord(above, here, below, q, q - 1, 63, q + 1, 63, ~std::uint64_t{0});
        const std::uint64_t now = fate.birth | (next[q] & ~fate.death);
        const std::uint64_t differing = here[q] ^ now;
        next[q] = now;
        bits[q] = differing;
        marks[q] = static_cast<std::uint8_t>(differing != 0);
        if (differing != 0) {
            changed.first = std::min(changed.first, q);
            changed.end = q + 1;
        }
    }
    return changed;
}
