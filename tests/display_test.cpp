// The screen set-up and the cell painter against the fake window facility.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "control/episode_params.h"
#include "control/run_loop.h"
#include "core/cell_planes.h"
#include "display/cell_painter.h"
#include "display/screen_setup.h"
#include "fake_window_facility.h"
#include "program_start.h"

namespace {

// A fresh desktop, the colour table filled, the pointer state of program
// start, and an episode of width x height pixels in cells of cellSize.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first because the tests change shared globals such as mouseStartX,
        // colourSlot and the plane, and values left by an earlier test would leak into the next
        // one.
        resetToProgramStart();
        useEpisode(320, 240, 5);
    }

    // Opens the episode's window through the set-up and forgets its calls.
    static void openEpisodeWindow()
    {
        // ASSERT_TRUE needs a function that returns void, and a failure here leaves just this
        // helper, not the test that called it.
        ASSERT_TRUE(setUpScreen());
        fake::calls.clear();
    }
};

TEST_F(DisplayTest, SetUpRunsTheFacilityStepsInOrderAndLeavesABlackWindowAndDeadPlane)
{
    // Fills the plane with live cells beforehand, so the zeros checked below must come from
    // setUpScreen and not from a plane that was already empty.
    setPlaneCells(currentPlane, std::vector<std::uint8_t>(planeCells(currentPlane).size(), 1));
    ASSERT_TRUE(setUpScreen());

    // Comparing the whole list pins the order and also fails on an extra or missing call. The
    // position, colour and pointer arguments are the zeros of program start.
    const std::vector<std::string> expected = {
        "openScreen 320x240", "setWindowPosition 0 0", "setBackgroundColour 0", "clearScreen",
        "setMouse 0 0",       "waitUntilWindowActive " + std::to_string(windowActivationTimeoutMs),
        "readMouse"};
    EXPECT_EQ(fake::calls, expected);

    // The size is checked before the loop, since an empty picture would pass the loop without a
    // single comparison.
    ASSERT_EQ(fake::picture().size(), 320u * 240u);
    for (const std::uint32_t p : fake::picture()) {
        ASSERT_EQ(p, 0);
    }
    for (const std::uint8_t cell : planeCells(currentPlane)) {
        ASSERT_EQ(cell, 0);
    }
    EXPECT_EQ(mouseStartX, 0);
    EXPECT_EQ(mouseStartY, 0);
}

TEST_F(DisplayTest, TheClearTakesTheBackgroundColour)
{
    // A colour other than 0 tells a clear in backgroundColour apart from a buffer that merely
    // starts out as zeros.
    backgroundColour = 9;
    ASSERT_TRUE(setUpScreen());
    EXPECT_EQ(fake::calls.at(2), "setBackgroundColour 9");
    EXPECT_EQ(fake::pixel(0, 0), 9);
    EXPECT_EQ(fake::pixel(319, 239), 9);
}

TEST_F(DisplayTest, SetUpParksThePointerClampedIntoTheWindowAndRecordsTheRead)
{
    struct Case {
        std::int64_t startX, startY;
        std::int32_t parkedX, parkedY;
    };
    // For {5000, -7} in a window of 320x240, x is held to 319 and y to 0. The pairs 319, 239 and
    // 320, 240 sit on either side of the limit.
    const Case cases[] = {
        {0, 0, 0, 0},       {25, 17, 25, 17},     {-1, -1, 0, 0},
        {319, 239, 319, 239}, {320, 240, 319, 239}, {5000, -7, 319, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startX) + ", " + std::to_string(c.startY));
        // Empties the call list for each case, so that index 4 is the setMouse of this round in
        // the order checked by the first test.
        fake::reset();
        mouseStartX = c.startX;
        mouseStartY = c.startY;
        ASSERT_TRUE(setUpScreen());
        // The request carries the unclamped start values. The clamping shows in the parked
        // position, and the read then overwrites mouseStartX and mouseStartY with it.
        EXPECT_EQ(fake::calls.at(4),
                  "setMouse " + std::to_string(c.startX) + " " + std::to_string(c.startY));
        EXPECT_EQ(fake::parkedX, c.parkedX);
        EXPECT_EQ(fake::parkedY, c.parkedY);
        EXPECT_EQ(mouseStartX, c.parkedX);
        EXPECT_EQ(mouseStartY, c.parkedY);
    }
}

TEST_F(DisplayTest, AFailedReadRecordsMinusOneAndTheNextEpisodeParksAtTheTopLeft)
{
    // A pointer position away from the corner, so that a failed read which still stored
    // coordinates would show up as 12, 9 instead of -1, -1.
    fake::mouse = {12, 9, 0};
    fake::mouseReadFails = true;
    ASSERT_TRUE(setUpScreen());
    EXPECT_EQ(mouseStartX, -1);
    EXPECT_EQ(mouseStartY, -1);

    fake::mouseReadFails = false;
    fake::calls.clear();
    ASSERT_TRUE(setUpScreen());
    // The recorded -1, -1 is passed on as it stands and clamped to 0, 0 when the pointer is
    // parked. The read works this time, so the start values return to 0.
    EXPECT_EQ(fake::calls.at(4), "setMouse -1 -1");
    EXPECT_EQ(fake::parkedX, 0);
    EXPECT_EQ(fake::parkedY, 0);
    EXPECT_EQ(mouseStartX, 0);
    EXPECT_EQ(mouseStartY, 0);
}

TEST_F(DisplayTest, AFailedOpenReturnsFalseAndTakesNoFurtherStep)
{
    fake::openFails = true;
    // 7 and 8 differ from both the initial 0 and the -1 of a failed read, so either kind of
    // overwrite after the failed open would be noticed.
    mouseStartX = 7;
    mouseStartY = 8;
    EXPECT_FALSE(setUpScreen());
    EXPECT_EQ(fake::calls, std::vector<std::string>{"openScreen 320x240"});
    EXPECT_EQ(mouseStartX, 7);
    EXPECT_EQ(mouseStartY, 8);
}

TEST_F(DisplayTest, InitColoursFillsTheColourTable)
{
    // The fixture has already filled the table, so junk goes in first. Otherwise the checks would
    // pass even if initColours did nothing.
    deadColour = 77;
    backgroundColour = 77;
    liveColours.fill(77);
    initColours();
    EXPECT_EQ(deadColour, 0);
    EXPECT_EQ(backgroundColour, 0);
    // slots 1..14: red, blue, green, cyan, magenta, brown, light red, light
    // blue, light green, light cyan, light red, light magenta, white, grey
    const std::int64_t expected[15] = {0, 4, 1, 2, 3, 5, 6, 12, 9, 10, 11, 12, 13, 15, 7};
    // Slot 0 is left unchecked, and the leading 0 in expected only makes the indexes line up with
    // the slots.
    for (std::size_t slot = 1; slot <= 14; ++slot) {
        EXPECT_EQ(liveColours[slot], expected[slot]) << "slot " << slot;
    }
}

TEST_F(DisplayTest, CellRectanglesStartAtPixelOne)
{
    struct Case {
        std::int16_t cellSize, row, column;
        CellRect rect;
    };
    // Edges are inclusive and cells count from 1: a cell spans (column - 1) * cellSize + 1 to
    // column * cellSize, and likewise for rows. Size 5, row 2, column 3 gives x 11 to 15 and y 6
    // to 10.
    const Case cases[] = {
        {5, 1, 1, {1, 1, 5, 5}},
        {5, 216, 384, {1916, 1076, 1920, 1080}},
        {5, 2, 3, {11, 6, 15, 10}},
        {3, 4, 2, {4, 10, 6, 12}},
        {1, 1, 1, {1, 1, 1, 1}},
        {1, 7, 300, {300, 7, 300, 7}},
        {1, 1080, 1920, {1920, 1080, 1920, 1080}},
    };
    for (const Case& c : cases) {
        episodeParams.cellSize = c.cellSize;
        const CellRect r = cellRect(c.row, c.column);
        EXPECT_EQ(r.left, c.rect.left) << c.cellSize << ": " << c.row << ", " << c.column;
        EXPECT_EQ(r.top, c.rect.top) << c.cellSize << ": " << c.row << ", " << c.column;
        EXPECT_EQ(r.right, c.rect.right) << c.cellSize << ": " << c.row << ", " << c.column;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.cellSize << ": " << c.row << ", " << c.column;
    }
}

TEST_F(DisplayTest, TheCornerCellOfAFullHdWindowShowsFourByFourPixels)
{
    useEpisode(1920, 1080, 5);
    openEpisodeWindow();
    colourSlot = 2;  // blue
    paintLiveCell(216, 384);
    for (std::int32_t y = 1070; y < 1080; ++y) {
        for (std::int32_t x = 1910; x < 1920; ++x) {
            // The cell's rectangle runs to 1920, 1080, but the last pixel is 1919, 1079, so 1916
            // to 1919 and 1076 to 1079 remain visible.
            const bool inCell = x >= 1916 && y >= 1076;
            ASSERT_EQ(fake::pixel(x, y), inCell ? 1 : 0) << x << ", " << y;
        }
    }
    paintDeadCell(216, 384);
    for (std::int32_t y = 1076; y < 1080; ++y) {
        for (std::int32_t x = 1916; x < 1920; ++x) {
            ASSERT_EQ(fake::pixel(x, y), 0) << x << ", " << y;
        }
    }
}

// Every cell painted live: only pixel row 0 and column 0 stay black, and the
// last row and column of cells lose one pixel at the window's edge.
TEST_F(DisplayTest, AFullGridCoversEveryPixelButRowAndColumnZero)
{
    for (std::int16_t size = 1; size <= 5; ++size) {
        SCOPED_TRACE("cellSize " + std::to_string(size));
        fake::reset();
        // The grid is 7 by 4 cells at each size, for example 35x20 pixels at size 5.
        useEpisode(static_cast<std::int16_t>(7 * size), static_cast<std::int16_t>(4 * size), size);
        openEpisodeWindow();
        colourSlot = 1;  // red, palette index 4
        for (std::int16_t i = 1; i <= episodeParams.rows; ++i) {
            for (std::int16_t j = 1; j <= episodeParams.columns; ++j) {
                paintLiveCell(i, j);
            }
        }
        for (std::int32_t y = 0; y < fake::windowHeight; ++y) {
            for (std::int32_t x = 0; x < fake::windowWidth; ++x) {
                ASSERT_EQ(fake::pixel(x, y), (x >= 1 && y >= 1) ? 4 : 0) << x << ", " << y;
            }
        }
    }
}

TEST_F(DisplayTest, AtCellSizeOneACellIsOnePixelAndTheLastRowAndColumnNeverShow)
{
    useEpisode(8, 6, 1);
    openEpisodeWindow();
    colourSlot = 3;  // green
    paintLiveCell(2, 5);
    std::vector<std::uint32_t> expected(8 * 6, 0);
    // Row 2, column 5 lands on pixel y 2, x 5, which is index 21 in a picture 8 pixels wide.
    expected[2 * 8 + 5] = 2;
    EXPECT_EQ(fake::picture(), expected);

    // Row 6 and column 8 fall just outside a window whose last pixel is 7, 5. They must be
    // clipped: an unclipped x of 8 would spill into the first pixel of the next row.
    for (std::int16_t j = 1; j <= 8; ++j) {
        paintLiveCell(6, j);
    }
    for (std::int16_t i = 1; i <= 6; ++i) {
        paintLiveCell(i, 8);
    }
    EXPECT_EQ(fake::picture(), expected);
}

TEST_F(DisplayTest, ACellRowPaintsWhatItsCellsPaintedOneByOneDo)
{
    const std::uint8_t cells[8] = {1, 0, 1, 1, 0, 0, 1, 1};
    // These indexes count from 0, while the painters count columns from 1, hence the j + 1 below.
    // Cells 6 and 7 are both live and adjacent, so they form the single run that starts at 6 with
    // length 2.
    const std::uint16_t changed[] = {0, 1, 3, 6, 7};  // the last column lies on the window's edge
    // The same cells as the change pass reports them: runs of one colour.
    const CellRun runs[] = {{0, 1, 1, 0}, {1, 1, 0, 0}, {3, 1, 1, 0}, {6, 2, 1, 0}};
    for (const std::int16_t size : {1, 2, 5}) {
        useEpisode(static_cast<std::int16_t>(8 * size), static_cast<std::int16_t>(6 * size), size);
        openEpisodeWindow();
        colourSlot = 4;
        // Row 6 is the last one and meets the window's bottom edge; at size 1 it lies wholly
        // outside.
        for (const std::int16_t row : {1, 5, 6}) {
            SCOPED_TRACE("cell size " + std::to_string(size) + ", row " + std::to_string(row));
            // The fill is neither black nor the colour of slot 4, so a cell painted dead differs
            // from one left alone. Columns 2, 4 and 5 must keep the 7.
            std::fill(fake::frameBuffer.begin(), fake::frameBuffer.end(), 7);
            for (const std::uint16_t j : changed) {
                if (cells[j] != 0) {
                    paintLiveCell(row, static_cast<std::int16_t>(j + 1));
                } else {
                    paintDeadCell(row, static_cast<std::int16_t>(j + 1));
                }
            }
            const std::vector<std::uint32_t> oneByOne = fake::picture();
            // Restores the same starting picture, so that nothing painted one by one can hide a
            // gap in the row painter.
            std::fill(fake::frameBuffer.begin(), fake::frameBuffer.end(), 7);
            paintCellRow(row, runs, 4);
            EXPECT_EQ(fake::picture(), oneByOne);
        }
    }
}

TEST_F(DisplayTest, LiveCellsTakeTheSlotColourAtTheMomentOfThePaintAndDeadCellsBlack)
{
    openEpisodeWindow();
    for (std::int64_t slot = 1; slot <= 14; ++slot) {
        // The slot changes between paints, and cells already painted must keep their colour, as
        // the check of column 7 after the loop confirms.
        colourSlot = slot;
        const auto column = static_cast<std::int16_t>(slot);
        paintLiveCell(3, column);
        const CellRect r = cellRect(3, column);
        EXPECT_EQ(fake::pixel(r.left, r.top), liveColours[static_cast<std::size_t>(slot)]) << slot;
        EXPECT_EQ(fake::pixel(r.right, r.bottom), liveColours[static_cast<std::size_t>(slot)]) << slot;
    }
    // slot 7 repeats light red, the colour of slot 11
    EXPECT_EQ(fake::pixel(cellRect(3, 7).left, cellRect(3, 7).top), 12);

    paintDeadCell(3, 5);
    const CellRect dead = cellRect(3, 5);
    for (std::int32_t y = dead.top; y <= dead.bottom; ++y) {
        for (std::int32_t x = dead.left; x <= dead.right; ++x) {
            ASSERT_EQ(fake::pixel(x, y), 0) << x << ", " << y;
        }
    }
    // The dead cell ends at x 25 and its neighbour begins at x 26, so this catches a fill that
    // runs one pixel too far.
    EXPECT_EQ(fake::pixel(cellRect(3, 6).left, cellRect(3, 6).top), liveColours[6]);
}

}  // namespace
