// Seeding: the start mode draw, the line patterns on real and on too small
// grids, the single object start, and the object injector's placement,
// objects, same-second overwrites and small grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/episode_params.h"
#include "control/run_loop.h"
#include "core/cell_planes.h"
#include "fake_window_facility.h"
#include "seed/object_injector.h"
#include "seed/start_patterns.h"

namespace {

// The generator yields whole numbers from 0 to 2^32 - 1, so dividing by this puts each draw in [0,
// 1). The largest possible draw is then exactly justBelowOne, which the edge cases below use.
constexpr double twoTo32 = 4294967296.0;
constexpr double justBelowOne = 1.0 - 1.0 / twoTo32;

// The first two draws the generator gives after being seeded with `seed`.
std::vector<double> drawsAfterSeed(std::uint32_t seed)
{
    // The order of the two calls matters: the first draw decides both the start mode and an
    // object's row, the second its column. Swapping them would move each expected box.
    std::mt19937 generator(seed);
    const double r1 = static_cast<double>(generator()) / twoTo32;
    const double r2 = static_cast<double>(generator()) / twoTo32;
    return {r1, r2};
}

// The first whole second from `from` on whose draws satisfy `wanted`.
std::uint32_t secondWhere(const std::function<bool(const std::vector<double>&)>& wanted,
                          std::uint32_t from = 1000)
{
    // Tries seconds one by one because the clock is the only way for a test to steer the draws. If
    // none of two million fits, the failure is recorded without stopping the test, which goes on
    // with second 0.
    for (std::uint32_t second = from; second < from + 2'000'000; ++second) {
        if (wanted(drawsAfterSeed(second))) {
            return second;
        }
    }
    ADD_FAILURE() << "no second gives the draws wanted";
    return 0;
}

std::int64_t modeOfDraw(double r)
{
    // The floor gives 0 to 12, so mode 0 gets four of the thirteen shares (0, 4, 8, 12) and the
    // other modes three each. A draw of 0.3 gives 3.9, floored to 3, mode 3; 0.31 gives 4.03,
    // floored to 4, mode 0.
    return static_cast<std::int64_t>(std::floor(13 * r)) % 4;
}

std::uint32_t secondForStartMode(std::int64_t mode)
{
    return secondWhere([mode](const std::vector<double>& r) { return modeOfDraw(r[0]) == mode; });
}

// An object's cells by row: '1' live, '0' dead, '-' not written.
using Shape = std::vector<std::string>;

const Shape rPentominoA = {"010", "111", "100"};
const Shape rPentominoB = {"100", "111", "010"};
const Shape rPentominoC = {"010", "110", "011"};
const Shape rPentominoD = {"010", "011", "110"};
const Shape gliderPlusCell = {"001", "101", "111"};
// A '-' cell must keep whatever the grid held before, while a '0' cell must be cleared. The two
// differ only on a live background.
const Shape staircase = {"1--", "1--", "11-", "-1-", "-11", "--1", "--1"};
const Shape brokenColumn = {"001", "101", "000", "010", "001", "001", "001"};
const Shape tenCellLine = {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1"};
// With no rows, no cell lies inside the shape, so expectPlaneHolds then asks for the background
// everywhere.
const Shape noObject = {};

// Indexed by the generation modulo 12. Remainders 8 to 11 have no entry, so a caller must check
// that the kind is below 8 before indexing.
const Shape* const shapeOfKind[8] = {&rPentominoA, &rPentominoB,  &rPentominoC,  &rPentominoD,
                                     &gliderPlusCell, &staircase, &brokenColumn, &tenCellLine};

std::set<std::pair<int, int>> liveCells(const CellPlane& plane)
{
    std::set<std::pair<int, int>> live;
    // Rows and columns count from 1, and the last index is the size itself.
    for (std::int16_t i = 1; i <= plane.rows; ++i) {
        for (std::int16_t j = 1; j <= plane.columns; ++j) {
            if (readCell(plane, i, j) != 0) {
                live.insert({i, j});
            }
        }
    }
    return live;
}

// Expects currentPlane to hold `shape` with its box at (top, left), the
// shape's cells that fall outside the plane left out, and `background`
// in every other cell.
void expectPlaneHolds(const Shape& shape, int top, int left, std::uint8_t background)
{
    const CellPlane& plane = currentPlane;
    int mismatches = 0;
    // Walks the plane rather than the shape, so shape cells beyond an edge are never looked up.
    // That lets top and left be zero, negative or past the last row or column.
    for (std::int16_t i = 1; i <= plane.rows; ++i) {
        for (std::int16_t j = 1; j <= plane.columns; ++j) {
            std::uint8_t expected = background;
            const int rowOffset = i - top;
            const int columnOffset = j - left;
            // The bounds are tested before the shape is indexed. The row test has to precede
            // shape[rowOffset].size(), or a cell outside the box would read past the shape.
            if (rowOffset >= 0 && rowOffset < static_cast<int>(shape.size()) && columnOffset >= 0 &&
                columnOffset < static_cast<int>(shape[rowOffset].size()) &&
                shape[rowOffset][columnOffset] != '-') {
                expected = shape[rowOffset][columnOffset] == '1' ? 1 : 0;
            }
            // Only mismatching cells raise the counter, and only the first ten are reported, so a
            // wholly wrong 96 x 128 plane does not print 12288 failures.
            if (readCell(plane, i, j) != expected && ++mismatches <= 10) {
                ADD_FAILURE() << "cell (" << i << ", " << j << ") holds " << int(readCell(plane, i, j))
                              << ", expected " << int(expected) << "; box at (" << top << ", " << left
                              << ") on " << plane.rows << " x " << plane.columns;
            }
        }
    }
}

class Seeding : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        episodeParams = {};
        // No grid used here can yield -99: even a size of 1 places at -10 or above. A value left
        // at -99 therefore shows that no placement was stored.
        objectRow = -99;
        objectColumn = -99;
        objectKind = -99;
    }

    // A fresh, all dead grid, and the clock inside `second`.
    void setGrid(std::int16_t rows, std::int16_t columns, std::uint32_t second)
    {
        episodeParams.rows = rows;
        episodeParams.columns = columns;
        // Both planes get the same size, which lets the tests check that seeding leaves nextPlane
        // dead.
        allocatePlane(currentPlane, rows, columns);
        allocatePlane(nextPlane, rows, columns);
        // The draws depend on the whole second alone, so the fraction must have no effect. 0.375
        // is exact in binary and cannot round up to the next second.
        fake::clockSeconds = second + 0.375;
    }

    // For 96 rows the factor is 82, giving 3 to 84. Below 14 the factor is negative and floor
    // differs from truncation: size 13 with r = 0.5 gives floor(-0.5) = -1 and so 2, where
    // truncating would give 3.
    static int placementOf(int size, double r) { return 3 + static_cast<int>(std::floor((size - 14) * r)); }
};

// ---- start patterns ----

TEST_F(Seeding, StartModeIsThirteenWaysModFour)
{
    // Most of these draws sit just beside a step of 1/13: 0.77 gives 10.01, floored to 10, mode 2,
    // and 0.93 gives 12.09, floored to 12, mode 0.
    const std::pair<double, std::int64_t> cases[] = {
        {0.0, 0},  {justBelowOne, 0}, {0.25, 3}, {0.5, 2},  {0.08, 1}, {0.3, 3},
        {0.31, 0}, {0.7, 1},          {0.77, 2}, {0.85, 3}, {0.93, 0},
    };
    for (const auto& [r, mode] : cases) {
        EXPECT_EQ(startModeForDraw(r), mode) << "r = " << r;
    }
}

struct LineCase {
    std::string name;
    std::int16_t rows, columns;
    StartMode mode;
    // Positions are listed even where they fall outside the grid, such as -1 or 11; the test drops
    // those cells itself.
    std::vector<int> lineRows;     // horizontal lines, over columns 5..columns - 5
    std::vector<int> lineColumns;  // vertical lines, over rows 5..rows - 5
    // A cell where two lines cross counts once. For the 96 x 128 lattice that is 6 * 119 + 6 * 87
    // - 36 = 1200.
    int liveCount;
};

// The positions follow from whole-number division. A horizontal pair lies 3 rows either side of
// rows / 2, a vertical pair 9 columns either side of columns / 2. Lattice lines lie 1, 2 and 3
// times size / 8 either side of the half: 153 rows give 76 and 19, hence 19, 38, 57, 95, 114, 133.
// Below 8 the step is 0 and the six lines fall together, as with column 3 of 7.
const LineCase lineCases[] = {
    {"HorizontalPair96x128", 96, 128, StartMode::HorizontalPair, {45, 51}, {}, 238},
    {"VerticalPair96x128", 96, 128, StartMode::VerticalPair, {}, {55, 73}, 174},
    {"Lattice96x128", 96, 128, StartMode::Lattice, {12, 24, 36, 60, 72, 84},
     {16, 32, 48, 80, 96, 112}, 1200},
    {"HorizontalPair153x273", 153, 273, StartMode::HorizontalPair, {73, 79}, {}, 528},
    {"VerticalPair153x273", 153, 273, StartMode::VerticalPair, {}, {127, 145}, 288},
    {"Lattice153x273", 153, 273, StartMode::Lattice, {19, 38, 57, 95, 114, 133},
     {34, 68, 102, 170, 204, 238}, 6 * 144 + 6 * 264 - 36},
    {"HorizontalPair1080x1920", 1080, 1920, StartMode::HorizontalPair, {537, 543}, {}, 2 * 1911},
    {"VerticalPair1080x1920", 1080, 1920, StartMode::VerticalPair, {}, {951, 969}, 2 * 1071},
    {"Lattice1080x1920", 1080, 1920, StartMode::Lattice, {135, 270, 405, 675, 810, 945},
     {240, 480, 720, 1200, 1440, 1680}, 6 * 1071 + 6 * 1911 - 36},
    {"LatticeOnSevenColumns", 40, 7, StartMode::Lattice, {}, {3}, 31},
    {"HorizontalPairOnEightRows", 8, 30, StartMode::HorizontalPair, {1, 7}, {}, 42},
    {"VerticalPairOnTwentyColumns", 30, 20, StartMode::VerticalPair, {}, {1, 19}, 42},
    {"HorizontalPair12x20", 12, 20, StartMode::HorizontalPair, {3, 9}, {}, 22},
    {"VerticalPair12x20", 12, 20, StartMode::VerticalPair, {}, {1, 19}, 6},
    // Grids too small for the family: what falls outside is left out.
    {"HorizontalPair5x5", 5, 5, StartMode::HorizontalPair, {-1, 5}, {}, 0},
    {"VerticalPair5x5", 5, 5, StartMode::VerticalPair, {}, {-7, 11}, 0},
    {"Lattice5x5", 5, 5, StartMode::Lattice, {2}, {2}, 0},
    {"HorizontalPair3x30", 3, 30, StartMode::HorizontalPair, {-2, 4}, {}, 0},
    {"Lattice3x30", 3, 30, StartMode::Lattice, {1}, {6, 9, 12, 18, 21, 24}, 21},
    {"HorizontalPair30x10", 30, 10, StartMode::HorizontalPair, {12, 18}, {}, 2},
    {"VerticalPair30x10", 30, 10, StartMode::VerticalPair, {}, {-4, 14}, 0},
    {"Lattice30x10", 30, 10, StartMode::Lattice, {6, 9, 12, 18, 21, 24}, {2, 3, 4, 6, 7, 8},
     6 * 21 + 6},
    {"VerticalPairOnOneColumn", 30, 1, StartMode::VerticalPair, {}, {-9, 9}, 0},
    {"LatticeOnTwoByTwo", 2, 2, StartMode::Lattice, {1}, {1}, 0},
};

void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

class LinePattern : public Seeding, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LinePattern, WritesExactlyItsLines)
{
    const LineCase& c = GetParam();
    // The mode cannot be passed in; it is reached by setting the clock to a second whose first
    // draw gives it.
    setGrid(c.rows, c.columns, secondForStartMode(static_cast<std::int64_t>(c.mode)));
    seedStartPattern();
    EXPECT_EQ(episodeParams.startMode, static_cast<std::int64_t>(c.mode));

    // Being a set, it merges lattice crossings and coinciding lines, so each live cell is expected
    // once.
    std::set<std::pair<int, int>> expected;
    auto add = [&](int row, int column) {
        if (row >= 1 && row <= c.rows && column >= 1 && column <= c.columns) {
            expected.insert({row, column});
        }
    };
    for (const int row : c.lineRows) {
        // With fewer than 10 columns this range is empty, so a horizontal line leaves nothing even
        // if its row is inside the grid, as row 5 is in the 5 x 5 case.
        for (int column = 5; column <= c.columns - 5; ++column) {
            add(row, column);
        }
    }
    for (const int column : c.lineColumns) {
        for (int row = 5; row <= c.rows - 5; ++row) {
            add(row, column);
        }
    }
    // Checks the table against a separately stated count, so that a slip in the line positions or
    // in the clipping above does not become the expectation unnoticed.
    EXPECT_EQ(static_cast<int>(expected.size()), c.liveCount) << "the case's own count";
    EXPECT_EQ(liveCells(currentPlane), expected);
    EXPECT_TRUE(liveCells(nextPlane).empty()) << "the start pattern wrote nextPlane";
    // liveCells takes any nonzero value as live, so the comparison above would not notice a cell
    // holding 2.
    for (const std::uint8_t cell : planeCells(currentPlane)) {
        ASSERT_LE(cell, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, LinePattern, ::testing::ValuesIn(lineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST_F(Seeding, SingleObjectStartIsAnRPentominoBPlacedByTheSameDraw)
{
    std::uint32_t second = 999;
    std::set<int> bands;
    for (int start = 0; start < 30; ++start) {
        // Each search begins after the last second found, so the thirty starts use thirty
        // different seeds.
        second = secondWhere([](const std::vector<double>& r) { return modeOfDraw(r[0]) == 3; },
                             second + 1);
        const std::vector<double> r = drawsAfterSeed(second);
        setGrid(96, 128, second);
        // Generation 8 is also one for which the injector writes no object, so a start that went
        // by this counter would leave the grid empty and fail below.
        generation = 8;  // the run loop's counter plays no part in the start
        seedStartPattern();
        ASSERT_EQ(episodeParams.startMode, 3);
        EXPECT_EQ(objectRow, placementOf(96, r[0]));
        EXPECT_EQ(objectColumn, placementOf(128, r[1]));
        // Mode 3 needs a first draw in [3/13, 4/13), [7/13, 8/13) or [11/13, 12/13). The same draw
        // sets the row, so only three bands can occur: 82 * 3/13 = 18.9 gives 18 + 3 = 21, and
        // just under 82 * 4/13 = 25.2 gives 28.
        EXPECT_TRUE((objectRow >= 21 && objectRow <= 28) || (objectRow >= 47 && objectRow <= 53) ||
                    (objectRow >= 72 && objectRow <= 78))
            << "objectRow " << objectRow;
        bands.insert(objectRow < 40 ? 1 : objectRow < 60 ? 2 : 3);
        expectPlaneHolds(rPentominoB, objectRow, objectColumn, 0);
        EXPECT_TRUE(liveCells(nextPlane).empty());
    }
    // All three bands must turn up among the thirty starts, or the range check above would have
    // been tried on only part of its cases.
    EXPECT_EQ(bands.size(), 3u);
}

// ---- object injector ----

TEST_F(Seeding, PlacementIsThreePlusTheFlooredShare)
{
    struct Case {
        std::int16_t size;
        double r;
        std::int16_t placement;
    };
    // At size 12 the factor is -2, so r = 0.5 gives exactly -1 and placement 2, while the next
    // larger draw falls just below -1, floors to -2 and gives 1.
    const Case cases[] = {
        {96, 0.0, 3},           {96, 0.5, 44},           {96, justBelowOne, 84},
        {128, 0.0, 3},          {128, 0.5, 60},          {128, justBelowOne, 116},
        {96, 1 / twoTo32, 3},   {15, justBelowOne, 3},   {16, justBelowOne, 4},
        {14, 0.0, 3},           {14, justBelowOne, 3},   {13, 0.5, 2},
        {13, justBelowOne, 2},  {12, 0.0, 3},            {12, 1 / twoTo32, 2},
        {12, 0.5, 2},           {12, 0.5 + 1 / twoTo32, 1}, {12, justBelowOne, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objectPlacement(c.size, c.r), c.placement) << "size " << c.size << ", r " << c.r;
    }
}

struct ObjectCase {
    std::int64_t generation;
    const Shape* shape;
};

TEST_F(Seeding, EachGenerationWritesItsObjectAtTheDrawnPlace)
{
    const ObjectCase cases[] = {
        {1, &rPentominoB},  {13, &rPentominoB},  {25, &rPentominoB},   {12, &rPentominoA},
        {24, &rPentominoA}, {2, &rPentominoC},   {50, &rPentominoC},   {3, &rPentominoD},
        {15, &rPentominoD}, {4, &gliderPlusCell}, {40, &gliderPlusCell}, {5, &staircase},
        {6, &brokenColumn}, {30, &brokenColumn}, {7, &tenCellLine},    {55, &tenCellLine},
        {8, &noObject},     {9, &noObject},      {10, &noObject},      {11, &noObject},
        {20, &noObject},
    };
    // Placements near both ends of their ranges and one in the middle.
    const std::uint32_t seconds[] = {
        secondWhere([](const std::vector<double>& r) { return r[0] < 0.01 && r[1] > 0.99; }),
        secondWhere([](const std::vector<double>& r) { return r[0] > 0.99 && r[1] < 0.01; }),
        secondWhere([](const std::vector<double>& r) { return std::abs(r[0] - 0.5) < 0.01; }),
    };
    for (const std::uint32_t second : seconds) {
        const std::vector<double> r = drawsAfterSeed(second);
        for (const ObjectCase& c : cases) {
            // On a dead background a '0' cell and an untouched cell look alike; the live
            // background tells them apart.
            for (const std::uint8_t background : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "generation " << c.generation << ", second " << second
                                                << ", background " << int(background));
                setGrid(96, 128, second);
                setPlaneCells(currentPlane, std::vector<std::uint8_t>(planeCells(currentPlane).size(), background));
                // The same second gives the same place for each case, so without this reset a call
                // that stored nothing would pass on the previous case's values.
                objectRow = objectColumn = -99;
                injectObject(c.generation);
                // Kind and place are expected for remainders 8 to 11 too, although no cell is
                // written for them.
                EXPECT_EQ(objectKind, c.generation % 12);
                EXPECT_EQ(objectRow, placementOf(96, r[0]));
                EXPECT_EQ(objectColumn, placementOf(128, r[1]));
                expectPlaneHolds(*c.shape, objectRow, objectColumn, background);
                EXPECT_TRUE(liveCells(nextPlane).empty()) << "the injector wrote nextPlane";
            }
        }
    }
}

TEST_F(Seeding, TenCellLineAtTheLowestPlacementEndsThreeRowsAboveTheBottom)
{
    const std::uint32_t second =
        secondWhere([](const std::vector<double>& r) { return r[0] >= 81.0 / 82.0; });
    setGrid(96, 128, second);
    injectObject(7);
    // A draw of at least 81/82 gives floor(82 * r) = 81, so the box starts at row 84 and its ten
    // cells end at row 93 of 96.
    ASSERT_EQ(objectRow, 96 - 12);
    std::set<std::pair<int, int>> expected;
    for (int row = 84; row <= 93; ++row) {
        expected.insert({row, objectColumn});
    }
    EXPECT_EQ(liveCells(currentPlane), expected);
}

TEST_F(Seeding, ObjectsWithinOneSecondShareTheirBox)
{
    // The condition accepts anything, so this is simply second 4321.
    const std::uint32_t second = secondWhere([](const std::vector<double>&) { return true; }, 4321);
    setGrid(96, 128, second);
    injectObject(24);
    const std::int16_t row = objectRow;
    const std::int16_t column = objectColumn;
    expectPlaneHolds(rPentominoA, row, column, 0);

    // What the passes between the two calls might leave in and around the box.
    for (int i = row - 1; i <= row + 3; ++i) {
        for (int j = column - 1; j <= column + 3; ++j) {
            writeCell(currentPlane, static_cast<std::int16_t>(i), static_cast<std::int16_t>(j),
                      static_cast<std::uint8_t>((i * 7 + j * 3) % 2));
        }
    }
    const CellPlane before = currentPlane;

    // Still the same whole second, so the seed and both draws repeat; only the generation, and
    // with it the object, changes.
    fake::clockSeconds = second + 0.875;
    injectObject(25);
    EXPECT_EQ(objectRow, row);
    EXPECT_EQ(objectColumn, column);
    for (std::int16_t i = 1; i <= 96; ++i) {
        for (std::int16_t j = 1; j <= 128; ++j) {
            const bool inBox = i >= row && i < row + 3 && j >= column && j < column + 3;
            // Inside the box the old cells must be gone, including those under a '0' of the new
            // shape; outside it nothing may change.
            const std::uint8_t expected =
                inBox ? (rPentominoB[i - row][j - column] == '1' ? 1 : 0) : readCell(before, i, j);
            ASSERT_EQ(readCell(currentPlane, i, j), expected) << "cell (" << i << ", " << j << ")";
        }
    }
}

TEST_F(Seeding, FourteenRowsOrColumnsPinTheBoxToThree)
{
    // At size 14 the factor (size - 14) is 0, so the draw drops out and each second gives 3.
    for (std::uint32_t second = 2000; second < 2100; ++second) {
        setGrid(14, 14, second);
        injectObject(12);
        ASSERT_EQ(objectRow, 3) << "second " << second;
        ASSERT_EQ(objectColumn, 3) << "second " << second;
        expectPlaneHolds(rPentominoA, 3, 3, 0);
    }
}

TEST_F(Seeding, TwelveRowsKeepEveryObjectInsideTheGrid)
{
    std::set<int> rowsSeen;
    std::set<int> columnsSeen;
    for (std::uint32_t second = 3000; second < 3040; ++second) {
        for (std::int64_t kind = 0; kind < 8; ++kind) {
            setGrid(12, 12, second);
            // Kind 0 is reached through generation 12, as 12 % 12 is 0.
            injectObject(kind == 0 ? 12 : kind);
            ASSERT_GE(objectRow, 1);
            ASSERT_LE(objectRow, 3);
            ASSERT_GE(objectColumn, 1);
            ASSERT_LE(objectColumn, 3);
            rowsSeen.insert(objectRow);
            columnsSeen.insert(objectColumn);
            const Shape& shape = *shapeOfKind[kind];
            // The whole object fits: the lowest row is 12 at most, nothing is left out.
            ASSERT_LE(objectRow + static_cast<int>(shape.size()) - 1, 12);
            expectPlaneHolds(shape, objectRow, objectColumn, 0);
            int liveInShape = 0;
            for (const std::string& text : shape) {
                liveInShape += static_cast<int>(std::count(text.begin(), text.end(), '1'));
            }
            // expectPlaneHolds ignores shape cells that fall off the grid, so only this count
            // would reveal a clipped object.
            ASSERT_EQ(static_cast<int>(liveCells(currentPlane).size()), liveInShape);
        }
    }
    // 3 needs a draw of exactly 0; every other draw gives 2 (up to 0.5) or 1.
    EXPECT_TRUE(rowsSeen.contains(1) && rowsSeen.contains(2));
    EXPECT_TRUE(columnsSeen.contains(1) && columnsSeen.contains(2));
}

TEST_F(Seeding, TooSmallGridsGetOnlyTheCellsThatFit)
{
    struct Size {
        std::int16_t rows, columns;
    };
    const Size sizes[] = {{1, 1}, {3, 3}, {5, 5}, {11, 11}, {11, 30}, {30, 11}, {2, 40}};
    for (const Size s : sizes) {
        for (std::uint32_t second = 6000; second < 6010; ++second) {
            const std::vector<double> r = drawsAfterSeed(second);
            // Twelve generations in a row cover each remainder once, including the four that write
            // nothing.
            for (std::int64_t g = 1; g <= 12; ++g) {
                for (const std::uint8_t background : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << s.rows << " x " << s.columns << ", second "
                                                    << second << ", generation " << g);
                    setGrid(s.rows, s.columns, second);
                    setPlaneCells(currentPlane, std::vector<std::uint8_t>(planeCells(currentPlane).size(), background));
                    injectObject(g);
                    // The stored place is not clamped to the grid. For 5 rows it runs from 3 down
                    // to -6, and only the cells themselves are cut off.
                    ASSERT_EQ(objectRow, placementOf(s.rows, r[0]));
                    ASSERT_EQ(objectColumn, placementOf(s.columns, r[1]));
                    const std::int64_t kind = g % 12;
                    // Testing the kind first keeps remainders 8 to 11 from indexing past the eight
                    // shapes.
                    expectPlaneHolds(kind < 8 ? *shapeOfKind[kind] : noObject, objectRow, objectColumn,
                                     background);
                }
            }
        }
    }
}

TEST_F(Seeding, SingleObjectStartOnATinyGridKeepsInside)
{
    const std::uint32_t second = secondForStartMode(3);
    const std::vector<double> r = drawsAfterSeed(second);
    setGrid(5, 5, second);
    seedStartPattern();
    ASSERT_EQ(episodeParams.startMode, 3);
    // Mode 3 means a first draw of at least 3/13, and -9 * 3/13 = -2.08 floors to -3, so the box
    // starts at row 0 or higher up and its first row is always cut off.
    expectPlaneHolds(rPentominoB, placementOf(5, r[0]), placementOf(5, r[1]), 0);
}

}  // namespace
