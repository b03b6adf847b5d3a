#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/inner_words.h"

// The helpers here (and livesOn) take and give vectors, which GCC warns
// would be passed differently with and without AVX; they are always
// inlined, so no vector crosses a call.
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

// The rule and the change on words q to q + 3, from <= q and q + 4 <= to:
// their neighbours one cell to the west and to the east come from the loads
// one word before and one after (word q's west neighbour column is bit 63
// of word q - 1, its east one bit 0 of word q + 1). Done twice on a word,
// it gives the same: the second time, next holds the new word, of which
// the births are part and the deaths not.
[[gnu::always_inline]] inline void ruleOnFourWords(const std::uint64_t* above, const std::uint64_t* here,
                                                   const std::uint64_t* below, std::uint64_t* next,
                                                   std::uint64_t* bits, std::uint8_t* marks, std::int32_t q,
                                                   WordSpan& changed)
{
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
    // which SSE2 lacks), then the upper two lanes folded onto the lower two
    // at bytes 2 and 3, and those two folded onto one.
    const Words changedLanes = (differing | -differing) >> 63;
    const Pair folded = __builtin_shufflevector(changedLanes, changedLanes, 0, 1) |
                        __builtin_shufflevector(changedLanes, changedLanes, 2, 3) << 16;
    const auto four = static_cast<std::uint32_t>(folded[0] | folded[1] << 8);
    const std::uint32_t inMemoryOrder = std::endian::native == std::endian::little ? four : __builtin_bswap32(four);
    std::memcpy(marks + q, &inMemoryOrder, sizeof inMemoryOrder);
    if (four != 0) {
        changed.first = std::min(changed.first, q + static_cast<std::int32_t>(std::countr_zero(four) / 8u));
        changed.end = std::max(changed.end, q + lanes - static_cast<std::int32_t>(std::countl_zero(four) / 8u));
    }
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

// The computed marks are gathered as bits, 64 words at a time; from the
// lowest set one, four words are taken at once, whatever the marks of the
// other three (a word whose mark is 0 comes out as it was: none of its
// cells is born or dies, see PlaneActivity), so that a run of computed
// words costs a step per four and a quiet word nothing. Four words that
// would reach past the inner words are moved back to end at to - 1,
// taking some words a second time. Fewer than four inner words are taken
// one by one.
TORUSLIFE_AVX2_OR_DEFAULT
WordSpan ruleAndChangeInnerWords(const std::uint64_t* above, const std::uint64_t* here, const std::uint64_t* below,
                                 const std::uint8_t* computed, std::uint64_t* next, std::uint64_t* bits,
                                 std::uint8_t* marks, std::int32_t from, std::int32_t to)
{
    WordSpan changed{to, from};
    if (to - from < lanes) {
        for (std::int32_t q = from; q < to; ++q) {
            if (computed[q] == 0) {
                continue;
            }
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
    std::int32_t done = from;  // the words before it are taken
    for (std::int32_t base = from; base < to; base += 64) {
        std::uint64_t marksLeft = markBits(computed + base, std::min(64, to - base));
        if (done > base) {
            marksLeft &= ~((std::uint64_t{1} << (done - base)) - 1);
        }
        while (marksLeft != 0) {
            const std::int32_t k = std::countr_zero(marksLeft);
            const std::int32_t q = std::min(base + k, to - lanes);
            ruleOnFourWords(above, here, below, next, bits, marks, q, changed);
            done = q + lanes;
            marksLeft = done - base >= 64 ? 0 : marksLeft & ~((std::uint64_t{1} << (done - base)) - 1);
        }
    }
    return changed;
}
