#include "core/hot_code.h"  // first: this whole file is built at -O3
#include "core/generation_pass.h"

#include <algorithm>
#include <vector>

#include "core/inner_words.h"
#include "core/rule_pass.h"
#include "core/rule_word.h"

namespace {

// A row whose new words are in nextPlane and its changed cells in bits,
// words first to end - 1, while currentPlane still holds its old words.
struct PendingRow {
    std::uint64_t* bits = nullptr;
    std::int32_t row = -1;  // -1: none
    std::int32_t first = 0;
    std::int32_t end = 0;
};

std::vector<std::uint64_t> changedBits;  // the pass's scratch: three rows' changed cells, all 0 between passes
PendingRow firstRow;                      // row 0, brought up to date at the end (the last row reads its old words)
PendingRow rowBefore;                     // the row before the one being done, brought up to date after it

// currentPlane's words of the row take their new values: the changed bits
// flip them, and are cleared.
void bringUpToDate(PendingRow& pending)
{
    if (pending.row < 0) {
        return;
    }
    std::uint64_t* current =
        currentPlane.words.data() + static_cast<std::size_t>(pending.row) * static_cast<std::size_t>(currentPlane.wordsPerRow);
    for (std::int32_t q = pending.first; q < pending.end; ++q) {
        current[q] ^= pending.bits[q];
        pending.bits[q] = 0;
    }
    pending.row = -1;
}

}  // namespace

bool beginGenerationPass()
{
    const std::int32_t words = currentPlane.wordsPerRow;
    if (currentPlane.rows <= 0 || words <= 0) {
        return false;
    }
    chooseStretchesToCompute();
    if (changedBits.size() != static_cast<std::size_t>(words) * 3) {
        changedBits.assign(static_cast<std::size_t>(words) * 3, 0);
    }
    firstRow = {changedBits.data(), -1, 0, 0};
    rowBefore = {};
    return true;
}

// The row's new words go to nextPlane only, so that the rule still reads
// the old generation in currentPlane: the row before is brought up to date
// once this one is done, row 0 at the end. A word's changed cells are the
// XOR of its old and its new value.
bool ruleAndChangeRow(std::int32_t i, ChangedRow& changes)
{
    const std::int32_t rows = currentPlane.rows;
    const std::int32_t words = currentPlane.wordsPerRow;
    const std::size_t rowStart = static_cast<std::size_t>(i) * static_cast<std::size_t>(words);
    const std::uint64_t* plane = currentPlane.words.data();
    const std::uint64_t* here = plane + rowStart;
    std::uint64_t* next = nextPlane.words.data() + rowStart;
    const std::uint8_t* computed = planeActivity.computed.data() + rowStart;
    std::uint8_t* marks = planeActivity.changed.data() + rowStart;
    const std::uint64_t* above = plane + static_cast<std::size_t>(i == 0 ? rows - 1 : i - 1) * words;
    const std::uint64_t* below = plane + static_cast<std::size_t>(i == rows - 1 ? 0 : i + 1) * words;
    // Row 0 keeps its own bits; the others take the two other thirds in turn.
    std::uint64_t* bits = changedBits.data() + static_cast<std::size_t>(i == 0 ? 0 : 1 + (i & 1)) * words;
    // The words the next row reads that no row before it did, the row two
    // below this one and the next row's words in nextPlane, asked of memory
    // now, a line of 64 bytes at a time, so that they arrive while this row
    // is computed: on a 4K screen each plane is 1 MB, more than a core's
    // own cache, the painter's frame passes through it besides, and the
    // rule has too little work a word to hide the wait.
    if (i + 2 < rows) {
        const std::uint64_t* ahead = plane + rowStart + 2 * static_cast<std::size_t>(words);
        const std::uint64_t* nextAhead = next + words;
        for (std::int32_t k = 0; k < words; k += 8) {
            __builtin_prefetch(ahead + k);
            __builtin_prefetch(nextAhead + k, 1);
        }
    }
    std::int32_t first = words;
    std::int32_t end = 0;
    auto take = [&](std::int32_t q, WordFate fate) {
        const std::uint64_t now = fate.birth | (next[q] & ~fate.death);
        const std::uint64_t differing = here[q] ^ now;
        next[q] = now;
        bits[q] = differing;
        marks[q] = static_cast<std::uint8_t>(differing != 0);
        first = differing != 0 && q < first ? q : first;
        end = differing != 0 ? q + 1 : end;
    };
    const std::int32_t lastBit = (currentPlane.columns - 1) % stretchCells;
    const std::int32_t last = words - 1;
    if (last >= 2) {
        // The first and the last word, where the torus wraps, one by one;
        // the words between them four at a time.
        if (computed[0] != 0) {
            take(0, ruleOnFirstWord(above, here, below, last, lastBit));
        }
        const WordSpan inner = ruleAndChangeInnerWords(above, here, below, computed, next, bits, marks, 1, last);
        if (inner.first < inner.end) {
            first = std::min(first, inner.first);
            end = inner.end;
        }
        if (computed[last] != 0) {
            take(last, ruleOnLastWord(above, here, below, last, lastBit));
        }
    } else {
        ruleOnRow(above, here, below, computed, words, lastBit, take);
    }
    bringUpToDate(rowBefore);
    PendingRow done{bits, first < end ? i : -1, first, end};
    if (i == 0) {
        firstRow = done;
    } else {
        rowBefore = done;
    }
    if (first >= end) {
        return false;
    }
    changes = {bits, next, first, end};
    return true;
}

void endGenerationPass()
{
    bringUpToDate(rowBefore);
    bringUpToDate(firstRow);
}
