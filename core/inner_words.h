// The rule and the change on the computed words inside a row, four words a
// step: the generation pass's path for all but a row's first and last word.
#pragma once

#include <cstdint>

// Words first to end - 1 of a row; first >= end when there are none.
struct WordSpan {
    std::int32_t first;
    std::int32_t end;
};

// The rule on the words from to to - 1 of a row whose computed mark is set,
// 1 <= from and to < words, so that each has both its neighbour words
// within the row (above, here and below are the three wrapped rows). Each
// word's new value goes to next (birth | (next & ~death)), its changed
// cells (old XOR new) to bits, and its mark (any cell changed) to marks.
// Gives the words among them with a changed cell, first to end - 1. The
// result is that of ruleOnWord on each computed word; x86-64 builds carry
// an AVX2 form, chosen when the processor has it.
WordSpan ruleAndChangeInnerWords(const std::uint64_t* above, const std::uint64_t* here, const std::uint64_t* below,
                                 const std::uint8_t* computed, std::uint64_t* next, std::uint64_t* bits,
                                 std::uint8_t* marks, std::int32_t from, std::int32_t to);
