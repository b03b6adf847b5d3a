// The cell layer: sequences of paints, drains and reads on a frame that may
// keep one, against the same on a frame that paints every pixel directly
// (the same procedures with the layer kept from starting). Whatever is read
// must be the direct frame's pixels, the rectangles and spans the same, and
// the window must show the picture after each presentation, as fills or as
// puts.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/painting/cell_layer.h"
#include "platform/painting/frame_painter.h"

namespace {

// A target with a pixel of padding at each row's end, the frame at its top
// left, and the colours of the palette as pixels of their own; and the
// window, which holds what the presentations sent it.
struct Target {
    std::int32_t pitch;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> window;
    Frame frame;

    Target(std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t width, std::int32_t height)
        : pitch(targetWidth + 1), pixels(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(targetHeight), 0xDEADBEEF),
          window(pixels)
    {
        attachFrame(frame, pixels.data(), pitch, targetWidth, targetHeight, width, height);
        for (std::int32_t i = 0; i < 256; ++i) {
            frame.colours[static_cast<std::size_t>(i)] = 0xC0000000u | static_cast<std::uint32_t>(i);
        }
    }
};

void fillWindow(Target& t, const FrameSpan& s)
{
    for (std::int32_t y = s.y; y < s.y + s.h; ++y) {
        for (std::int32_t x = s.x; x < s.x + s.w; ++x) {
            t.window[static_cast<std::size_t>(y * t.pitch + x)] = s.pixel;
        }
    }
}

// As the X presentation does: the spans filled onto the window when they
// are exact and fills are asked for, else the dirty rectangles read from
// the target and put; then the word on deferring.
void present(Target& t, bool fills, std::vector<FrameRect>& rects)
{
    const std::vector<FrameSpan> spans = t.frame.spans;
    const bool exact = t.frame.spansExact;
    drainDirtyRects(t.frame, rects);
    if (fills && exact) {
        for (const FrameSpan& s : spans) {
            fillWindow(t, s);
        }
    } else {
        bringRectsUpToDate(t.frame, rects);
        for (const FrameRect& r : rects) {
            for (std::int32_t y = r.y; y < r.y + r.h; ++y) {
                for (std::int32_t x = r.x; x < r.x + r.w; ++x) {
                    const std::size_t k = static_cast<std::size_t>(y * t.pitch + x);
                    t.window[k] = t.pixels[k];
                }
            }
        }
    }
    if (!rects.empty()) {
        deferCellPixels(t.frame, fills);
    }
}

enum class Step {
    Clear,      // clears in colour a
    Cells,      // a generation of random changed cells of size a, grid through (b, c), live colour d
    OneCell,    // fillFrameRect of cell (b, c) of size a, colour d
    Rect,       // fillFrameRect of (a, b) to (c, d), colour 9
    Fills,      // a drain whose spans are sent as fills: nothing read; a word for deferring
    Puts,       // a drain whose rectangles are put: they are read; a word against deferring
    MarkDirty,  // all dirty: the next puts read the whole target
    Defer,      // four words in a row for deferring (a = 1) or against (a = 0)
};

struct Action {
    Step step;
    std::int32_t a = 0, b = 0, c = 0, d = 0;
};

struct Case {
    std::string name;
    std::int32_t targetWidth, targetHeight, width, height;
    std::vector<Action> actions;
    bool layerAtEnd;  // the layer holds the cells after the last action
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::tuple<int, int, int, int, std::uint32_t>> spanTuples(const Frame& frame)
{
    std::vector<std::tuple<int, int, int, int, std::uint32_t>> tuples;
    for (const FrameSpan& s : frame.spans) {
        tuples.emplace_back(s.x, s.y, s.w, s.h, s.pixel);
    }
    return tuples;
}

std::vector<std::tuple<int, int, int, int>> rectTuples(const std::vector<FrameRect>& rects)
{
    std::vector<std::tuple<int, int, int, int>> tuples;
    for (const FrameRect& r : rects) {
        tuples.emplace_back(r.x, r.y, r.w, r.h);
    }
    return tuples;
}

// One generation's changed cells of size `size` on the grid through (x,
// top0) in scan order, each cell changed with one chance in `sparse`, to
// both frames.
void paintGeneration(Target& layered, Target& direct, std::mt19937& generator, std::int32_t size, std::int32_t x,
                     std::int32_t top0, std::int32_t liveColour)
{
    const std::int32_t height = layered.frame.height;
    for (std::int32_t top = top0 - 2 * size; top < height + size; top += size) {
        std::vector<CellRun> runs;
        for (std::uint16_t k = 0; x + k * size < layered.frame.width + size; ++k) {
            if (generator() % 4 != 0) {
                continue;
            }
            const auto live = static_cast<std::uint16_t>(generator() % 2);
            if (!runs.empty() && runs.back().first + runs.back().count == k && runs.back().live == live) {
                ++runs.back().count;
            } else {
                runs.push_back({k, 1, live, 0});
            }
        }
        const auto count = static_cast<std::int32_t>(runs.size());
        fillFrameCells(layered.frame, top, size, x, runs.data(), count, liveColour, 0);
        fillFrameCells(direct.frame, top, size, x, runs.data(), count, liveColour, 0);
    }
}

class CellLayerSequence : public testing::TestWithParam<Case> {};

TEST_P(CellLayerSequence, ReadsSeeWhatDirectPaintingPaints)
{
    const Case& c = GetParam();
    Target layered(c.targetWidth, c.targetHeight, c.width, c.height);
    Target direct(c.targetWidth, c.targetHeight, c.width, c.height);
    std::mt19937 generator(5);
    bool layerUsed = false;
    std::vector<FrameRect> layeredRects;
    std::vector<FrameRect> directRects;
    for (std::size_t i = 0; i < c.actions.size(); ++i) {
        const Action& a = c.actions[i];
        SCOPED_TRACE("action " + std::to_string(i));
        const std::vector<std::uint32_t> before = layered.pixels;
        switch (a.step) {
        case Step::Clear:
            clearFrame(layered.frame, a.a);
            clearFrame(direct.frame, a.a);
            direct.frame.layer.wholeCells = false;  // the direct frame never keeps a layer
            break;
        case Step::Cells:
            paintGeneration(layered, direct, generator, a.a, a.b, a.c, a.d);
            if (layered.frame.layer.on) {
                layerUsed = true;
                EXPECT_EQ(layered.pixels, before);  // the cells went into the layer alone
            }
            break;
        case Step::OneCell: {
            const std::int32_t left = a.b;
            const std::int32_t top = a.c;
            fillFrameRect(layered.frame, left, top, left + a.a - 1, top + a.a - 1, a.d);
            fillFrameRect(direct.frame, left, top, left + a.a - 1, top + a.a - 1, a.d);
            if (layered.frame.layer.on) {
                EXPECT_EQ(layered.pixels, before);
            }
            break;
        }
        case Step::Rect:
            fillFrameRect(layered.frame, a.a, a.b, a.c, a.d, 9);
            fillFrameRect(direct.frame, a.a, a.b, a.c, a.d, 9);
            break;
        case Step::Fills:
        case Step::Puts: {
            ASSERT_EQ(layered.frame.spansExact, direct.frame.spansExact);
            const bool exact = layered.frame.spansExact;
            const bool fills = a.step == Step::Fills;
            EXPECT_EQ(spanTuples(layered.frame), spanTuples(direct.frame));
            present(layered, fills, layeredRects);
            present(direct, fills, directRects);
            ASSERT_EQ(rectTuples(layeredRects), rectTuples(directRects));
            // The window shows the picture, whichever way it went.
            EXPECT_EQ(layered.window, direct.pixels);
            EXPECT_EQ(direct.window, direct.pixels);
            if (fills && exact) {
                EXPECT_EQ(layered.pixels, before);  // fills read nothing, so nothing is brought up to date
            }
            break;
        }
        case Step::MarkDirty:
            markFrameDirty(layered.frame);
            markFrameDirty(direct.frame);
            break;
        case Step::Defer:
            for (int word = 0; word < 4; ++word) {
                deferCellPixels(layered.frame, a.a != 0);
            }
            if (a.a == 0) {
                EXPECT_FALSE(layered.frame.layer.on);
                EXPECT_EQ(layered.pixels, direct.pixels);  // brought up to date as the layer went off
            }
            break;
        }
    }
    EXPECT_EQ(layered.frame.layer.on, c.layerAtEnd);
    if (c.layerAtEnd) {
        EXPECT_TRUE(layerUsed);
    }
    bringFrameUpToDate(layered.frame);
    EXPECT_EQ(layered.pixels, direct.pixels);
}

// Frames of the program's layout: cells from pixel (1, 1) on, the last
// column and row of cells one pixel past the frame's edge, a host's window
// wider and taller (a black margin). The first drain after a clear takes
// the clear.
const Case cases[] = {
    {"GenerationsAsFillsAndPuts", 150, 100, 150, 100,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 3, 1, 1, 4}, {Step::Puts}, {Step::Cells, 3, 1, 1, 12},
      {Step::Fills}, {Step::Cells, 3, 1, 1, 2}, {Step::Fills}, {Step::Cells, 3, 1, 1, 5}, {Step::Puts},
      {Step::Cells, 3, 1, 1, 6}, {Step::Puts}, {Step::Cells, 3, 1, 1, 7}, {Step::Fills}},
     true},
    {"GenerationsMergedIntoOnePut", 130, 70, 120, 66,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 2, 1, 1, 4}, {Step::Cells, 2, 1, 1, 12},
      {Step::Cells, 2, 1, 1, 2}, {Step::Puts}, {Step::Cells, 2, 1, 1, 5}, {Step::Fills}},
     true},
    {"OffWhilePutsAndOnAgainFromThePixels", 140, 90, 133, 88,
     {{Step::Clear, 5}, {Step::Cells, 3, 1, 1, 4}, {Step::Puts}, {Step::Defer, 1}, {Step::Cells, 3, 1, 1, 12},
      {Step::Fills}, {Step::Defer, 0}, {Step::Cells, 3, 1, 1, 2}, {Step::Puts}, {Step::Cells, 3, 1, 1, 6},
      {Step::Defer, 1}, {Step::Cells, 3, 1, 1, 7}, {Step::Fills}, {Step::Cells, 3, 1, 1, 8}, {Step::Puts}},
     true},
    {"ARedrawReadsWhatFillsLeftStale", 100, 90, 95, 85,
     {{Step::Clear, 3}, {Step::Defer, 1}, {Step::Cells, 5, 1, 1, 4}, {Step::Fills}, {Step::Cells, 5, 1, 1, 12},
      {Step::Fills}, {Step::MarkDirty}, {Step::Puts}},
     true},
    {"SingleCellFillsGoIntoTheLayer", 100, 70, 95, 59,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 4, 1, 1, 4}, {Step::OneCell, 4, 33, 29, 6},
      {Step::OneCell, 4, 93, 57, 1}, {Step::Fills}, {Step::OneCell, 4, 1, 1, 7}, {Step::Puts}, {Step::Defer, 0},
      {Step::OneCell, 4, 5, 5, 3}, {Step::Defer, 1}, {Step::OneCell, 4, 9, 5, 2}, {Step::Puts}},
     true},
    {"ARectThatIsNoCellEndsTheLayer", 100, 70, 100, 70,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 3, 1, 1, 4}, {Step::Fills}, {Step::Rect, 10, 10, 40, 12},
      {Step::OneCell, 3, 4, 4, 2}, {Step::Cells, 3, 1, 1, 12}, {Step::Defer, 0}, {Step::Defer, 1}, {Step::Puts}},
     false},
    {"AClearStartsTheLayerAgain", 80, 80, 78, 75,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 3, 1, 1, 4}, {Step::Fills}, {Step::Rect, 0, 0, 5, 5},
      {Step::Cells, 3, 1, 1, 12}, {Step::Clear, 7}, {Step::Fills}, {Step::Cells, 3, 1, 1, 2}, {Step::Puts}},
     true},
    {"ARowOfAnotherGridEndsTheLayer", 90, 60, 90, 60,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 3, 1, 1, 4}, {Step::Fills}, {Step::Cells, 3, 2, 1, 12},
      {Step::Puts}, {Step::Cells, 2, 1, 1, 12}, {Step::Puts}},
     false},
    {"CellsOfOnePixelEndTheLayer", 64, 40, 64, 40,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 2, 1, 1, 4}, {Step::Fills}, {Step::Cells, 1, 1, 1, 12},
      {Step::Puts}},
     false},
    {"CellsOfOnePixelStartNoLayer", 64, 40, 64, 40,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 1, 1, 1, 4}, {Step::Fills}, {Step::Cells, 3, 1, 1, 12},
      {Step::Puts}},
     false},
    {"AGridOfItsOwnOriginAndWideCells", 120, 90, 118, 90,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 9, -4, 3, 4}, {Step::Puts}, {Step::Cells, 9, 5, 12, 12},
      {Step::Fills}, {Step::Cells, 9, 14, -6, 3}, {Step::Puts}},
     true},
    {"AnIndexTheLayerCannotHoldEndsIt", 70, 50, 70, 50,
     {{Step::Clear, 0}, {Step::Defer, 1}, {Step::Cells, 2, 1, 1, 4}, {Step::Fills}, {Step::Cells, 2, 1, 1, 200},
      {Step::Puts}},
     false},
};

INSTANTIATE_TEST_SUITE_P(Sequences, CellLayerSequence, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(CellLayer, ADetachedOrUnclearedFrameKeepsNone)
{
    Frame detached;
    attachFrame(detached, nullptr, 0, 0, 0, 0, 0);
    clearFrame(detached, 0);
    const CellRun run = {0, 3, 1, 0};
    fillFrameCells(detached, 1, 3, 1, &run, 1, 4, 0);
    EXPECT_EQ(detached.layer.size, 0);

    Target t(64, 64, 64, 64);
    fillFrameCells(t.frame, 1, 3, 1, &run, 1, 4, 0);
    EXPECT_EQ(t.frame.layer.size, 0);  // what the target held before is not known to be whole cells
    EXPECT_EQ(t.pixels[static_cast<std::size_t>(t.pitch) + 1], 0xC0000004u);
}

}  // namespace
