// The frame painter: fills and clears against a naive model of the target,
// and the dirty rectangles against the pixels and tiles the fills touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/painting/cell_layer.h"
#include "platform/painting/frame_painter.h"

namespace {

constexpr std::uint32_t untouched = 0xDEADBEEF;  // target pixels no procedure has written

// The pixel a palette index becomes; its low byte names the index.
std::uint32_t pixelOf(std::int32_t index)
{
    return 0xC0000000u | static_cast<std::uint32_t>(index & 0xFF);
}

// A target of targetWidth x targetHeight pixels with two pixels of padding
// at each row's end, the episode's frame width x height at its top left.
struct Target {
    std::int32_t targetWidth;
    std::int32_t targetHeight;
    std::int32_t width;
    std::int32_t height;
    std::int32_t pitch;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> model;  // what the pixels must be
    Frame frame;

    Target(std::int32_t tw, std::int32_t th, std::int32_t w, std::int32_t h)
        : targetWidth(tw), targetHeight(th), width(std::min(w, tw)), height(std::min(h, th)), pitch(tw + 2),
          pixels(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(th), untouched), model(pixels)
    {
        attachFrame(frame, pixels.data(), pitch, tw, th, w, h);
        for (std::int32_t i = 0; i < 256; ++i) {
            frame.colours[static_cast<std::size_t>(i)] = pixelOf(i);
        }
    }

    std::uint32_t& modelAt(std::int32_t x, std::int32_t y)
    {
        return model[static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch) + static_cast<std::size_t>(x)];
    }

    // The fill done pixel by pixel; returns the pixels it painted.
    std::vector<std::pair<std::int32_t, std::int32_t>> modelFill(std::int32_t left, std::int32_t top, std::int32_t right,
                                                                 std::int32_t bottom, std::int32_t colour)
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> painted;
        for (std::int32_t y = top; y <= bottom; ++y) {
            for (std::int32_t x = left; x <= right; ++x) {
                if (x >= 0 && x < width && y >= 0 && y < height) {
                    modelAt(x, y) = pixelOf(colour);
                    painted.emplace_back(x, y);
                }
            }
        }
        return painted;
    }
};

std::set<std::pair<std::int32_t, std::int32_t>> tilesOf(const std::vector<std::pair<std::int32_t, std::int32_t>>& pixels)
{
    std::set<std::pair<std::int32_t, std::int32_t>> tiles;
    for (const auto& [x, y] : pixels) {
        tiles.emplace(x / frameTileSize, y / frameTileSize);
    }
    return tiles;
}

using Pixels = std::set<std::pair<std::int32_t, std::int32_t>>;

// The pixels the rectangles cover; fails the test when one lies outside the
// target, is empty or overlaps another.
Pixels pixelsCovered(const Target& t, const std::vector<FrameRect>& rects)
{
    Pixels pixels;
    for (const FrameRect& r : rects) {
        EXPECT_GT(r.w, 0);
        EXPECT_GT(r.h, 0);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, t.targetWidth);
        EXPECT_LE(r.y + r.h, t.targetHeight);
        for (std::int32_t y = r.y; y < r.y + r.h; ++y) {
            for (std::int32_t x = r.x; x < r.x + r.w; ++x) {
                EXPECT_TRUE(pixels.emplace(x, y).second) << "pixel " << x << "," << y << " twice";
            }
        }
    }
    return pixels;
}

// The tiles the rectangles reach into.
std::set<std::pair<std::int32_t, std::int32_t>> tilesCovered(const Target& t, const std::vector<FrameRect>& rects)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> pixels;
    for (const auto& p : pixelsCovered(t, rects)) {
        pixels.push_back(p);
    }
    return tilesOf(pixels);
}

std::int64_t area(const std::vector<FrameRect>& rects)
{
    std::int64_t sum = 0;
    for (const FrameRect& r : rects) {
        sum += static_cast<std::int64_t>(r.w) * r.h;
    }
    return sum;
}

TEST(FramePainter, FillsMatchAPixelByPixelFillClippedToTheEpisodesFrame)
{
    struct Case {
        std::int32_t targetWidth, targetHeight, width, height;
    };
    // Own windows (frame = target), a host's larger window, sizes off the
    // tile grid, one pixel, and a frame asked larger than its target.
    const Case cases[] = {{64, 48, 64, 48}, {100, 37, 95, 35}, {1, 1, 1, 1}, {17, 33, 17, 33}, {40, 20, 60, 30}};
    std::mt19937 generator(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight) + " frame " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        Target t(c.targetWidth, c.targetHeight, c.width, c.height);
        auto coordinate = [&](std::int32_t edge) {
            return static_cast<std::int32_t>(generator() % static_cast<std::uint32_t>(edge + 12)) - 6;
        };
        for (int fill = 0; fill < 300; ++fill) {
            const std::int32_t left = coordinate(c.targetWidth);
            const std::int32_t top = coordinate(c.targetHeight);
            // Mostly cells of 1 to 5 pixels, some wide ones, some with the corners swapped.
            const std::int32_t right = left + static_cast<std::int32_t>(generator() % 7) - 1 + (fill % 10 == 0 ? 40 : 0);
            const std::int32_t bottom = top + static_cast<std::int32_t>(generator() % 7) - 1;
            const auto colour = static_cast<std::int32_t>(static_cast<std::uint32_t>(generator()) - (1u << 30));  // any int, low byte counts
            fillFrameRect(t.frame, left, top, right, bottom, colour);
            t.modelFill(left, top, right, bottom, colour);
        }
        EXPECT_EQ(t.pixels, t.model);  // padding and the margin beyond the frame untouched
    }
}

// A span as a tuple, for comparing lists of them.
std::vector<std::tuple<int, int, int, int, std::uint32_t>> spanTuples(const std::vector<FrameSpan>& spans)
{
    std::vector<std::tuple<int, int, int, int, std::uint32_t>> tuples;
    for (const FrameSpan& s : spans) {
        tuples.emplace_back(s.x, s.y, s.w, s.h, s.pixel);
    }
    return tuples;
}

TEST(FramePainter, CellRowsPaintMarkAndSpanWhatAFillPerCellDoes)
{
    // Own windows and a host's larger one; rows that start left of the
    // frame, at its edge and inside it, with cells past its right and
    // bottom edges, of one pixel (marked as whole tiles), of the common
    // sizes and wider than the two-store fills.
    struct Case {
        std::int32_t targetWidth, targetHeight, width, height, size;
    };
    const Case cases[] = {{64, 48, 64, 48, 1}, {100, 37, 95, 35, 1}, {1, 1, 1, 1, 1}, {70, 40, 66, 33, 2},
                          {100, 37, 95, 35, 3}, {64, 48, 64, 48, 5}, {70, 40, 66, 33, 9}};
    std::mt19937 generator(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight) + " frame " +
                     std::to_string(c.width) + "x" + std::to_string(c.height) + ", cells of " + std::to_string(c.size));
        Target rows(c.targetWidth, c.targetHeight, c.width, c.height);
        Target cells(c.targetWidth, c.targetHeight, c.width, c.height);
        int exactRounds = 0;
        for (int round = 0; round < 4; ++round) {
            std::vector<FrameRect> rowRects;
            std::vector<FrameRect> cellRects;
            drainDirtyRects(rows.frame, rowRects);
            drainDirtyRects(cells.frame, cellRects);
            // Sparse rounds stay within the span limit, busy ones go past it.
            rows.frame.spanLimit = cells.frame.spanLimit = round % 2 == 0 ? 64 : 4;
            const std::uint32_t sparse = round % 2 == 0 ? 12 : 3;
            const std::int32_t x = static_cast<std::int32_t>(generator() % 5) - 3;
            for (std::int32_t top = x - c.size; top < c.targetHeight + 2; top += c.size) {
                std::vector<std::uint8_t> live(static_cast<std::size_t>(c.targetWidth / c.size) + 8);
                std::vector<std::uint16_t> offsets;
                for (std::size_t k = 0; k < live.size(); ++k) {
                    live[k] = static_cast<std::uint8_t>(generator() % 3 == 0);
                    if (generator() % sparse == 0) {
                        offsets.push_back(static_cast<std::uint16_t>(k));
                    }
                }
                // The changed cells as the change pass reports them: runs
                // of neighbours of one colour.
                std::vector<CellRun> runs;
                for (const std::uint16_t offset : offsets) {
                    if (!runs.empty() && runs.back().first + runs.back().count == offset &&
                        runs.back().live == live[offset]) {
                        ++runs.back().count;
                    } else {
                        runs.push_back({offset, 1, live[offset], 0});
                    }
                }
                const auto liveColour = static_cast<std::int32_t>(generator() % 300);
                fillFrameCells(rows.frame, top, c.size, x, runs.data(), static_cast<std::int32_t>(runs.size()),
                               liveColour, 0);
                for (const std::uint16_t offset : offsets) {
                    const std::int32_t left = x + offset * c.size;
                    fillFrameRect(cells.frame, left, top, left + c.size - 1, top + c.size - 1,
                                  live[offset] != 0 ? liveColour : 0);
                }
            }
            EXPECT_EQ(rows.pixels, cells.pixels);
            ASSERT_EQ(rows.frame.spansExact, cells.frame.spansExact);
            if (rows.frame.spansExact) {
                EXPECT_EQ(spanTuples(rows.frame.spans), spanTuples(cells.frame.spans));
                exactRounds += rows.frame.spans.empty() ? 0 : 1;
            }
            drainDirtyRects(rows.frame, rowRects);
            drainDirtyRects(cells.frame, cellRects);
            EXPECT_EQ(pixelsCovered(rows, rowRects), pixelsCovered(cells, cellRects));
        }
        if (c.size > 1) {
            EXPECT_GT(exactRounds, 0);  // the spans were compared, not only the pixels
            EXPECT_LT(exactRounds, 4);  // and a round went past the span limit
        }
    }
}

TEST(FramePainter, CellBitsPaintAndMarkWhatAFillPerCellDoes)
{
    // Rows of cells from their bits, of one pixel and larger, starting left
    // of the frame, at its edge and inside it, with cells past its right and
    // bottom edges; words with few changed cells and with many; one to three
    // generations between drains, in colours from a cycle or from all 256
    // indices (more than the pixel layer has codes for), now and then a fill
    // of a rectangle between two rows. One-pixel cells always lag in the
    // pixel layer until something reads them, larger ones once four
    // pictures in a row held two generations or more; either way the pixels
    // are then what a fill per cell paints.
    struct Case {
        std::int32_t targetWidth, targetHeight, width, height;
    };
    const Case cases[] = {{64, 48, 64, 48}, {100, 37, 95, 35}, {200, 9, 130, 8}, {1, 1, 1, 1}, {129, 3, 129, 3}};
    std::mt19937 generator(12);
    for (const std::int32_t size : {1, 2, 3, 5}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("cell size " + std::to_string(size) + ", " + std::to_string(c.targetWidth) + "x" +
                         std::to_string(c.targetHeight) + " frame " + std::to_string(c.width) + "x" +
                         std::to_string(c.height));
            Target bits(c.targetWidth, c.targetHeight, c.width, c.height);
            Target cells(c.targetWidth, c.targetHeight, c.width, c.height);
            const std::int32_t offset = size == 1 ? 0 : static_cast<std::int32_t>(generator() % 3) - 1;  // of the rows' tops
            for (int round = 0; round < 11; ++round) {
                std::vector<FrameRect> bitRects;
                std::vector<FrameRect> cellRects;
                drainDirtyRects(bits.frame, bitRects);
                drainDirtyRects(cells.frame, cellRects);
                bringRectsUpToDate(bits.frame, bitRects);
                const bool deferring = size == 1 || bits.frame.pixelLayer.deferCells;
                if (size > 1) {
                    EXPECT_EQ(bits.frame.pixelLayer.deferCells, round >= 4 && round <= 9) << round;
                }
                const std::vector<std::uint32_t> shown = bits.pixels;
                const std::uint32_t share = round % 3 == 0 ? 12 : round % 3 == 1 ? 2 : 1;  // one in share changed
                const std::int32_t x = round < 6 ? static_cast<std::int32_t>(generator() % 5) - 3 : 1;
                const std::int32_t words = (c.targetWidth / size + 8) / 64 + 2;
                // Rounds 0 to 5 two or three generations a picture, then one.
                const int generations = round < 6 ? 2 + round % 2 : 1;
                const bool colourPerRow = round >= 3 && round < 6;  // more colours than codes: written out on the way
                bool filled = false;  // a rectangle was filled since the drain
                for (int generation = 0; generation < generations; ++generation) {
                    auto liveColour = static_cast<std::int32_t>(round < 6 ? generator() % 300 : 1 + generation % 12);
                    for (std::int32_t row = -1; row < c.targetHeight / size + 2; ++row) {
                        const std::int32_t top = row * size + offset;
                        if (colourPerRow) {
                            liveColour = static_cast<std::int32_t>(generator() % 256);
                        }
                        std::vector<std::uint64_t> changed(static_cast<std::size_t>(words));
                        std::vector<std::uint64_t> now(static_cast<std::size_t>(words));
                        for (std::int32_t q = 0; q < words; ++q) {
                            for (std::int32_t k = 0; k < 64; ++k) {
                                if (generator() % share == 0) {
                                    changed[static_cast<std::size_t>(q)] |= std::uint64_t{1} << k;
                                }
                                if (generator() % 3 == 0) {
                                    now[static_cast<std::size_t>(q)] |= std::uint64_t{1} << k;
                                }
                            }
                        }
                        const std::int32_t first = static_cast<std::int32_t>(generator() % 2);
                        std::fill(changed.begin(), changed.begin() + first, 0);
                        fillFrameCellBits(bits.frame, top, size, x, {changed.data(), now.data(), first, words},
                                          liveColour, 0);
                        for (std::int32_t q = first; q < words; ++q) {
                            for (std::int32_t k = 0; k < 64; ++k) {
                                if ((changed[static_cast<std::size_t>(q)] >> k & 1) != 0) {
                                    const std::int32_t left = x + (q * 64 + k) * size;
                                    const bool live = (now[static_cast<std::size_t>(q)] >> k & 1) != 0;
                                    fillFrameRect(cells.frame, left, top, left + size - 1, top + size - 1,
                                                  live ? liveColour : 0);
                                }
                            }
                        }
                        if (generator() % 40 == 0) {
                            const std::int32_t left = static_cast<std::int32_t>(generator() % 70) - 3;
                            const std::int32_t fillTop = top - static_cast<std::int32_t>(generator() % 3);
                            fillFrameRect(bits.frame, left, fillTop, left + 5, fillTop + 2, 7);
                            fillFrameRect(cells.frame, left, fillTop, left + 5, fillTop + 2, 7);
                            filled = true;
                        }
                    }
                }
                if (deferring && !filled && !colourPerRow) {
                    EXPECT_EQ(bits.pixels, shown);  // all of it in the pixel layer
                }
                EXPECT_EQ(bits.frame.anyDirty, cells.frame.anyDirty);
                drainDirtyRects(bits.frame, bitRects);
                drainDirtyRects(cells.frame, cellRects);
                EXPECT_EQ(pixelsCovered(bits, bitRects), pixelsCovered(cells, cellRects));
                bringRectsUpToDate(bits.frame, bitRects);
                bringRectsUpToDate(cells.frame, cellRects);
                EXPECT_EQ(bits.pixels, cells.pixels) << "round " << round;
            }
        }
    }
}

TEST(FramePainter, DirtyRectsCoverWhatWasPaintedSinceTheLastTakeAndNoCleanTile)
{
    Target t(200, 150, 190, 141);
    std::vector<FrameRect> rects;
    drainDirtyRects(t.frame, rects);  // attaching left everything dirty
    EXPECT_EQ(area(rects), 200 * 150);
    std::mt19937 generator(11);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::pair<std::int32_t, std::int32_t>> painted;
        const int fills = round % 8 == 0 ? 0 : static_cast<int>(generator() % 60);
        for (int fill = 0; fill < fills; ++fill) {
            const std::int32_t size = 1 + static_cast<std::int32_t>(generator() % 5);
            const std::int32_t left = static_cast<std::int32_t>(generator() % 200) - 2;
            const std::int32_t top = static_cast<std::int32_t>(generator() % 150) - 2;
            fillFrameRect(t.frame, left, top, left + size - 1, top + size - 1, 3);
            const auto p = t.modelFill(left, top, left + size - 1, top + size - 1, 3);
            painted.insert(painted.end(), p.begin(), p.end());
        }
        drainDirtyRects(t.frame, rects);
        const Pixels covered = pixelsCovered(t, rects);
        for (const auto& p : painted) {
            ASSERT_TRUE(covered.count(p)) << "pixel " << p.first << "," << p.second << " round " << round;
        }
        const auto paintedTiles = tilesOf(painted);
        for (const auto& tile : tilesCovered(t, rects)) {
            EXPECT_TRUE(paintedTiles.count(tile)) << "clean tile " << tile.first << "," << tile.second;
        }
        drainDirtyRects(t.frame, rects);
        EXPECT_TRUE(rects.empty()) << "round " << round;
    }
}

TEST(FramePainter, DirtyRectsAreThePaintedBoxesMergedIntoFewRectangles)
{
    constexpr std::int32_t tile = frameTileSize;
    Target t(8 * tile, 8 * tile, 8 * tile, 8 * tile);
    std::vector<FrameRect> rects;
    drainDirtyRects(t.frame, rects);
    ASSERT_EQ(rects.size(), 1u);  // everything dirty: the whole target at once
    EXPECT_EQ(area(rects), 64 * tile * tile);

    // A block across two tile rows and columns: exactly that block. Two
    // cells in one tile row with a clean tile between them: each cell alone.
    // Two cells in neighbouring tiles: one rectangle around both. A cell of
    // one pixel: that pixel.
    fillFrameRect(t.frame, tile / 2, tile / 2, tile + tile / 2, tile + tile / 2, 1);
    fillFrameRect(t.frame, 3 * tile + 1, 3 * tile + 1, 3 * tile + 3, 3 * tile + 3, 1);
    fillFrameRect(t.frame, 5 * tile + 1, 3 * tile + 4, 5 * tile + 3, 3 * tile + 6, 1);
    fillFrameRect(t.frame, 6 * tile + 2, 6 * tile + 1, 6 * tile + 3, 6 * tile + 1, 1);
    fillFrameRect(t.frame, 7 * tile + 5, 6 * tile + 9, 7 * tile + 9, 6 * tile + 13, 1);
    fillFrameRect(t.frame, tile + 3, 7 * tile + 3, tile + 3, 7 * tile + 3, 1);
    drainDirtyRects(t.frame, rects);
    const std::vector<std::vector<std::int32_t>> expected = {
        {tile / 2, tile / 2, tile + 1, tile + 1},
        {3 * tile + 1, 3 * tile + 1, 3, 3},
        {5 * tile + 1, 3 * tile + 4, 3, 3},
        {6 * tile + 2, 6 * tile + 1, tile + 8, 13},
        {tile + 3, 7 * tile + 3, 1, 1},
    };
    std::vector<std::vector<std::int32_t>> got;
    for (const FrameRect& r : rects) {
        got.push_back({r.x, r.y, r.w, r.h});
    }
    EXPECT_EQ(got, expected);
}

// One generation's changed cells in scan order, as the change pass reports
// them: the spans, filled onto the picture shown before (what the X server
// does with them), give exactly the frame painted; they are YX-banded and
// merged, one per run of touching cells of one colour.
TEST(FramePainter, SpansOfOneGenerationReplayToTheFramePainted)
{
    std::mt19937 generator(5);
    for (const std::int32_t cell : {2, 3, 5}) {
        SCOPED_TRACE("cell size " + std::to_string(cell));
        Target t(100, 61, 100, 61);  // the last row and column of cells cut at the edge
        std::vector<FrameRect> rects;
        for (int generation = 0; generation < 6; ++generation) {
            drainDirtyRects(t.frame, rects);
            ASSERT_TRUE(t.frame.spansExact);
            const std::vector<std::uint32_t> shown = t.pixels;
            const std::int32_t born = 1 + generation % 3;
            for (std::int32_t top = 1; top < 61; top += cell) {
                for (std::int32_t left = 1; left < 100; left += cell) {
                    if (generator() % 3 == 0) {
                        fillFrameRect(t.frame, left, top, left + cell - 1, top + cell - 1, generator() % 2 ? born : 0);
                    }
                }
            }
            ASSERT_TRUE(t.frame.spansExact);
            std::vector<std::uint32_t> replayed = shown;
            const FrameSpan* before = nullptr;
            for (const FrameSpan& s : t.frame.spans) {
                if (before != nullptr) {
                    const bool sameBand = s.y == before->y && s.h == before->h;
                    EXPECT_TRUE(sameBand ? s.x >= before->x + before->w : s.y >= before->y + before->h);
                    EXPECT_FALSE(sameBand && s.x == before->x + before->w && s.pixel == before->pixel) << "not merged";
                }
                for (std::int32_t y = s.y; y < s.y + s.h; ++y) {
                    for (std::int32_t x = s.x; x < s.x + s.w; ++x) {
                        replayed[static_cast<std::size_t>(y * t.pitch + x)] = s.pixel;
                    }
                }
                before = &s;
            }
            EXPECT_EQ(replayed, t.pixels);
        }
    }
}

// Whatever the spans cannot hold exactly leaves the boxes alone until the
// next drain, which starts the spans again.
TEST(FramePainter, SpansStopBeingExactOnFillsOutOfScanOrderAClearOrTooManyFills)
{
    struct Case {
        const char* what;
        void (*paint)(Frame&);
    };
    const Case cases[] = {
        {"a fill above the last", [](Frame& f) {
             fillFrameRect(f, 10, 10, 12, 12, 1);
             fillFrameRect(f, 4, 7, 6, 9, 1);
         }},
        {"a fill left of the last in its row", [](Frame& f) {
             fillFrameRect(f, 10, 10, 12, 12, 1);
             fillFrameRect(f, 7, 10, 9, 12, 1);
         }},
        {"a fill that overlaps the last row of cells", [](Frame& f) {
             fillFrameRect(f, 10, 10, 12, 12, 1);
             fillFrameRect(f, 20, 12, 22, 14, 1);
         }},
        {"a cell of one pixel", [](Frame& f) { fillFrameRect(f, 3, 3, 3, 3, 1); }},
        {"a clear", [](Frame& f) { clearFrame(f, 0); }},
        {"the whole frame marked", [](Frame& f) { markFrameDirty(f); }},
        {"one fill too many", [](Frame& f) {
             for (std::size_t k = 0; k <= f.spanLimit; ++k) {
                 const auto y = static_cast<std::int32_t>(k / 40) * 2;
                 const auto x = static_cast<std::int32_t>(k % 40) * 5;
                 fillFrameRect(f, x, y, x + 1, y + 1, 1);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Target t(200, 104, 200, 104);
        t.frame.spanLimit = 2000;
        std::vector<FrameRect> rects;
        drainDirtyRects(t.frame, rects);
        c.paint(t.frame);
        EXPECT_FALSE(t.frame.spansExact);
        drainDirtyRects(t.frame, rects);
        EXPECT_TRUE(t.frame.spansExact);
        EXPECT_TRUE(t.frame.spans.empty());
    }
}

TEST(FramePainter, ClearPaintsTheFrameAndABlackMarginAndMarksEverythingDirty)
{
    Target t(70, 50, 63, 42);  // a host's window around whole cells of 7
    std::vector<FrameRect> rects;
    drainDirtyRects(t.frame, rects);
    clearFrame(t.frame, 0x105);
    for (std::int32_t y = 0; y < 50; ++y) {
        for (std::int32_t x = 0; x < 70; ++x) {
            t.modelAt(x, y) = x < 63 && y < 42 ? pixelOf(5) : pixelOf(0);
        }
    }
    EXPECT_EQ(t.pixels, t.model);
    drainDirtyRects(t.frame, rects);
    EXPECT_EQ(pixelsCovered(t, rects).size(), 70u * 50u);

    markFrameDirty(t.frame);
    drainDirtyRects(t.frame, rects);
    EXPECT_EQ(area(rects), 70 * 50);
}

TEST(FramePainter, ADetachedFrameDrawsAndReportsNothing)
{
    Frame frame;
    std::vector<FrameRect> rects{{1, 2, 3, 4}};
    fillFrameRect(frame, 0, 0, 10, 10, 4);
    clearFrame(frame, 0);
    markFrameDirty(frame);
    drainDirtyRects(frame, rects);
    EXPECT_TRUE(rects.empty());

    std::vector<std::uint32_t> pixels(16, untouched);
    attachFrame(frame, pixels.data(), 4, 4, 4, 4, 4);
    attachFrame(frame, nullptr, 0, 0, 0, 0, 0);
    fillFrameRect(frame, 0, 0, 3, 3, 4);
    drainDirtyRects(frame, rects);
    EXPECT_TRUE(rects.empty());
    EXPECT_EQ(pixels, std::vector<std::uint32_t>(16, untouched));
}

TEST(FramePainter, DefaultPaletteHasTheCgaColoursACubeAndAGreyRamp)
{
    struct Case {
        std::int32_t index;
        std::uint8_t red, green, blue;
    };
    const Case cases[] = {
        {0, 0, 0, 0},        {1, 0, 0, 170},      {2, 0, 170, 0},      {3, 0, 170, 170},   {4, 170, 0, 0},
        {5, 170, 0, 170},    {6, 170, 85, 0},     {7, 170, 170, 170},  {8, 85, 85, 85},    {9, 85, 85, 255},
        {10, 85, 255, 85},   {11, 85, 255, 255},  {12, 255, 85, 85},   {13, 255, 85, 255}, {14, 255, 255, 85},
        {15, 255, 255, 255}, {16, 0, 0, 0},       {17, 0, 0, 51},      {52, 51, 0, 0},     {231, 255, 255, 255},
        {232, 8, 8, 8},      {255, 238, 238, 238}, {256 + 4, 170, 0, 0},
    };
    for (const Case& c : cases) {
        const PaletteColour colour = defaultPaletteColour(c.index);
        EXPECT_EQ(colour.red, c.red) << c.index;
        EXPECT_EQ(colour.green, c.green) << c.index;
        EXPECT_EQ(colour.blue, c.blue) << c.index;
    }
}

}  // namespace
