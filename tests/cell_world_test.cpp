// The cell planes and the generation rule: plane operations, the index wrap,
// single generations through rulePass + changePass (the two-plane cases
// included), the fast passes against their cell-by-cell definitions, and
// the one-sweep generation pass against the two passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/cell_planes.h"
#include "core/change_pass.h"
#include "core/generation_pass.h"
#include "core/rule_pass.h"
#include "fake_window_facility.h"

namespace {

struct Cell {
    std::int16_t row;
    std::int16_t column;
    bool operator==(const Cell&) const = default;
};

// One call of a pass's report: the cell and the value it took. Vectors of these are compared
// element by element, so a right set of changes in the wrong order fails too.
struct Report {
    std::int16_t row;
    std::int16_t column;
    bool live;
    bool operator==(const Report&) const = default;
};

// gtest finds these printers by argument-dependent lookup, which is why they sit in the same
// namespace as the types; without them a failed comparison would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Cell& c)
{
    return out << "(" << c.row << ", " << c.column << ")";
}

std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "(" << r.row << ", " << r.column << ") " << (r.live ? "live" : "dead");
}

// Gives both planes the same size and their own live cells. allocatePlane leaves a plane dead, so
// writing the live ones is enough. Different lists put the planes out of step, as an object
// written into currentPlane alone does.
void setPlanes(std::int16_t rows, std::int16_t columns, const std::vector<Cell>& currentLive,
               const std::vector<Cell>& nextLive)
{
    allocatePlane(currentPlane, rows, columns);
    allocatePlane(nextPlane, rows, columns);
    for (const Cell& c : currentLive) {
        writeCell(currentPlane, c.row, c.column, 1);
    }
    for (const Cell& c : nextLive) {
        writeCell(nextPlane, c.row, c.column, 1);
    }
}

// Every cell that is not 0, in scan order; also flags any cell that is
// neither 0 nor 1.
std::vector<Cell> liveCells(const CellPlane& plane)
{
    std::vector<Cell> live;
    for (std::int16_t i = 1; i <= plane.rows; ++i) {
        for (std::int16_t j = 1; j <= plane.columns; ++j) {
            const std::uint8_t v = readCell(plane, i, j);
            // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void
            // and this one returns the list.
            EXPECT_TRUE(v == 0 || v == 1) << "cell (" << i << ", " << j << ") holds " << int(v);
            if (v != 0) {
                live.push_back({i, j});
            }
        }
    }
    return live;
}

// Runs changePass with a report that records every call and checks that the
// reported cell already holds its new value in currentPlane.
std::vector<Report> recordChangePass()
{
    std::vector<Report> reports;
    changePass([&](std::int16_t row, std::int16_t column, bool live) {
        EXPECT_EQ(readCell(currentPlane, row, column), live ? 1 : 0)
            << "reported (" << row << ", " << column << ") before currentPlane took its value";
        reports.push_back({row, column, live});
    });
    return reports;
}

// Sets each cell live with probability liveShare, drawing cell after cell in row-major order. The
// generator is passed by reference so that successive calls go on along one sequence, which a
// fixed seed makes repeatable.
void fillRandom(CellPlane& plane, std::mt19937& random, double liveShare)
{
    std::bernoulli_distribution live(liveShare);
    std::vector<std::uint8_t> cells = planeCells(plane);
    for (std::uint8_t& cell : cells) {
        cell = live(random) ? 1 : 0;
    }
    setPlaneCells(plane, cells);
}

// nextPlane := currentPlane with each cell flipped with the given share, as
// an object written into currentPlane after the last change pass leaves it.
void copyWithInjectedCells(std::mt19937& random, double flipShare)
{
    std::bernoulli_distribution flip(flipShare);
    std::vector<std::uint8_t> cells = planeCells(currentPlane);
    for (std::uint8_t& v : cells) {
        // v ^ 1 turns 0 into 1 and 1 into 0, so the planes can differ in both directions: cells
        // live in currentPlane alone and cells live in nextPlane alone.
        v = flip(random) ? static_cast<std::uint8_t>(v ^ 1) : v;
    }
    setPlaneCells(nextPlane, cells);
}

// The planes are globals shared by the tests. Before each test the fixture resets the fake
// facility and allocates both planes as 1 x 1, so a test starts without the cells of the one
// before and has to allocate the size it needs.
class CellWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        allocatePlane(currentPlane, 1, 1);
        allocatePlane(nextPlane, 1, 1);
    }
};

// ---- cell planes ----

TEST_F(CellWorld, WrapIndexSendsZeroToTheBoundAndOnePastTheBoundToOne)
{
    struct Case {
        std::int16_t k, n, wrapped;
    };
    // The cases go one step past either bound, as far as a neighbour can lie: with n = 5, 0
    // becomes 5 and 6 becomes 1. With n = 1 both sides fold back onto 1.
    const Case cases[] = {{0, 5, 5}, {6, 5, 1}, {1, 5, 1}, {5, 5, 5}, {3, 5, 3}, {0, 1, 1},
                          {1, 1, 1}, {2, 1, 1}, {0, 2, 2}, {3, 2, 1}, {2, 2, 2}, {32766, 32765, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(wrapIndex(c.k, c.n), c.wrapped) << "k " << c.k << ", n " << c.n;
    }
}

TEST_F(CellWorld, AllocatedPlaneIsDeadAndRowMajor)
{
    allocatePlane(currentPlane, 3, 4);
    EXPECT_EQ(currentPlane.rows, 3);
    EXPECT_EQ(currentPlane.columns, 4);
    ASSERT_EQ(planeCells(currentPlane).size(), 12u);
    EXPECT_TRUE(liveCells(currentPlane).empty());

    // A word per row, a bit per column.
    EXPECT_EQ(currentPlane.words.size(), 3u);
    writeCell(currentPlane, 2, 1, 1);
    writeCell(currentPlane, 3, 4, 1);
    // Row 2, column 1 is bit 0 of the second word, value 1; row 3, column 4 is bit 3 of the third,
    // value 8. In the byte list the same cells sit at (2 - 1) x 4 + 0 = 4 and (3 - 1) x 4 + 3 =
    // 11.
    EXPECT_EQ(currentPlane.words, (std::vector<std::uint64_t>{0, 1, 8}));
    EXPECT_EQ(planeCells(currentPlane)[4], 1);
    EXPECT_EQ(planeCells(currentPlane)[11], 1);
    EXPECT_EQ(readCell(currentPlane, 2, 1), 1);
    EXPECT_EQ(readCell(currentPlane, 1, 2), 0);
}

TEST_F(CellWorld, ReallocationDiscardsEveryLiveCell)
{
    struct Size {
        std::int16_t rows, columns;
    };
    // 3 x 4 comes twice so that an allocation without a change of size must clear the plane too.
    // Each round ends by filling both planes with live cells, so the next one has something to
    // discard.
    const Size sizes[] = {{3, 4}, {3, 4}, {5, 2}, {1, 1}, {7, 9}};
    for (const Size& s : sizes) {
        allocatePlane(currentPlane, s.rows, s.columns);
        allocatePlane(nextPlane, s.rows, s.columns);
        EXPECT_EQ(planeCells(currentPlane).size(), static_cast<std::size_t>(s.rows * s.columns));
        EXPECT_TRUE(liveCells(currentPlane).empty()) << s.rows << " x " << s.columns;
        EXPECT_TRUE(liveCells(nextPlane).empty()) << s.rows << " x " << s.columns;
        setPlaneCells(currentPlane, std::vector<std::uint8_t>(planeCells(currentPlane).size(), 1));
        setPlaneCells(nextPlane, std::vector<std::uint8_t>(planeCells(nextPlane).size(), 1));
    }
}

TEST_F(CellWorld, ClearPlaneKillsEveryCell)
{
    allocatePlane(currentPlane, 4, 5);
    setPlaneCells(currentPlane, std::vector<std::uint8_t>(20, 1));
    clearPlane(currentPlane);
    EXPECT_TRUE(liveCells(currentPlane).empty());
    EXPECT_EQ(planeCells(currentPlane).size(), 20u);
}

TEST_F(CellWorld, CopyPlaneMakesNextEqualCurrentBothWays)
{
    // (1, 1) is live in currentPlane alone, so it must appear in nextPlane; (1, 3) and (3, 1) are
    // live in nextPlane alone, so they must die there. A cellwise OR would pass the first and fail
    // the second.
    setPlanes(3, 3, {{1, 1}, {2, 2}}, {{1, 3}, {2, 2}, {3, 1}});
    copyPlane();
    EXPECT_EQ(liveCells(nextPlane), (std::vector<Cell>{{1, 1}, {2, 2}}));
    EXPECT_EQ(liveCells(currentPlane), (std::vector<Cell>{{1, 1}, {2, 2}}));
}

TEST_F(CellWorld, CopyPlaneWhereEmptyIsTheCellwiseOr)
{
    // Columns 1..4 hold (current, next) = (0, 0), (1, 0), (0, 1), (1, 1).
    setPlanes(1, 4, {{1, 2}, {1, 4}}, {{1, 3}, {1, 4}});
    copyPlaneWhereEmpty();
    EXPECT_EQ(planeCells(nextPlane), (std::vector<std::uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(planeCells(currentPlane), (std::vector<std::uint8_t>{0, 1, 0, 1}));

    // A plane of more than one word a row, the last one partly used.
    std::mt19937 random(11);
    allocatePlane(currentPlane, 3, 137);
    allocatePlane(nextPlane, 3, 137);
    fillRandom(currentPlane, random, 0.5);
    fillRandom(nextPlane, random, 0.5);
    // Taken before the call, which overwrites nextPlane.
    std::vector<std::uint8_t> expected = planeCells(nextPlane);
    const std::vector<std::uint8_t> current = planeCells(currentPlane);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        expected[k] = expected[k] == 0 ? current[k] : expected[k];
    }
    copyPlaneWhereEmpty();
    EXPECT_EQ(planeCells(nextPlane), expected);
    EXPECT_EQ(planeCells(currentPlane), current);
}

// ---- one generation: rulePass, then changePass ----

struct NeighbourCount {
    Cell cell;
    std::int16_t count;
};

// One generation, from given planes to expected reports and result. The planes are given apart
// because the rule leaves a cell that is neither born nor killed at nextPlane's value, so the
// outcome depends on both. Lists of live cells must be in scan order, as liveCells produces them.
struct GenerationCase {
    std::string name;
    std::int16_t rows, columns;
    std::vector<Cell> currentBefore, nextBefore;
    std::vector<NeighbourCount> counts;  // countNeighbours on the planes before
    std::vector<Report> reports;         // in the order changePass gives them
    std::vector<Cell> after;             // live in both planes afterwards
};

// generationCases copies these four while it is initialised. Variables with dynamic initialisation
// in one file are set up in the order of definition, so they have to stay above it.
const std::vector<Cell> blinker = {{3, 2}, {3, 3}, {3, 4}};
const std::vector<Cell> glider = {{1, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}};
const std::vector<Cell> corners = {{1, 5}, {5, 1}, {5, 5}};
const std::vector<Cell> block = {{3, 3}, {3, 4}, {4, 3}, {4, 4}};

// In ClearedCellIsRestored (3, 3) is dead in currentPlane with 2 neighbours: no birth, so
// nextPlane's 1 stays and the change pass brings it back. In InjectedBlockNotCopiedIsRemoved each
// cell has 3 neighbours and escapes death, but nextPlane holds 0 for it, so it goes. In
// TwoRowsCountTheOtherRowTwice the rows above and below are the same row, so (1, 2) counts (1, 3)
// once and (2, 3) twice: 3, a birth.
const GenerationCase generationCases[] = {
    {"Blinker", 6, 6, blinker, blinker, {{{3, 3}, 2}, {{2, 3}, 3}, {{3, 2}, 1}},
     {{2, 3, true}, {3, 2, false}, {3, 4, false}, {4, 3, true}},
     {{2, 3}, {3, 3}, {4, 3}}},
    {"Glider", 6, 6, glider, glider, {},
     {{1, 2, false}, {2, 1, true}, {3, 1, false}, {4, 2, true}},
     {{2, 1}, {2, 3}, {3, 2}, {3, 3}, {4, 2}}},
    {"BirthAcrossTheCorners", 5, 5, corners, corners, {{{1, 1}, 3}, {{1, 5}, 2}},
     {{1, 1, true}},
     {{1, 1}, {1, 5}, {5, 1}, {5, 5}}},
    {"InjectedBlockNotCopiedIsRemoved", 6, 6, block, {},
     {{{3, 3}, 3}, {{4, 4}, 3}},
     {{3, 3, false}, {3, 4, false}, {4, 3, false}, {4, 4, false}},
     {}},
    {"BlockInBothPlanesStays", 6, 6, block, block, {}, {}, block},
    {"SingleInjectedCellIsRemoved", 6, 6, {{3, 3}}, {}, {{{3, 3}, 0}},
     {{3, 3, false}},
     {}},
    {"ClearedCellIsRestored", 6, 6, {{3, 2}, {3, 4}}, blinker, {{{3, 3}, 2}},
     {{3, 2, false}, {3, 3, true}, {3, 4, false}},
     {{3, 3}}},
    {"LiveOneByOneSeesItselfEightTimes", 1, 1, {{1, 1}}, {{1, 1}}, {{{1, 1}, 8}},
     {{1, 1, false}},
     {}},
    {"DeadOneByOneStaysDead", 1, 1, {}, {}, {{{1, 1}, 0}}, {}, {}},
    {"TwoRowsCountTheOtherRowTwice", 2, 5, {{1, 3}, {2, 3}}, {{1, 3}, {2, 3}},
     {{{1, 3}, 2}, {{2, 3}, 2}, {{1, 2}, 3}, {{2, 4}, 3}, {{1, 1}, 0}},
     {{1, 2, true}, {1, 4, true}, {2, 2, true}, {2, 4, true}},
     {{1, 2}, {1, 3}, {1, 4}, {2, 2}, {2, 3}, {2, 4}}},
};

void PrintTo(const GenerationCase& c, std::ostream* out)
{
    *out << c.name;
}

class OneGeneration : public ::testing::TestWithParam<GenerationCase> {
protected:
    void SetUp() override { fake::reset(); }
};

TEST_P(OneGeneration, ReportsAndPlanesMatch)
{
    const GenerationCase& c = GetParam();
    setPlanes(c.rows, c.columns, c.currentBefore, c.nextBefore);
    for (const NeighbourCount& n : c.counts) {
        EXPECT_EQ(countNeighbours(n.cell.row, n.cell.column), n.count) << "at " << n.cell;
    }
    // The fast pass and the cell-by-cell one must both fit the table, which ties the definition
    // used by the random comparisons below to fixed results. The planes are set anew in each turn
    // because the passes leave them changed.
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "rulePass" : "rulePassPerCell");
        setPlanes(c.rows, c.columns, c.currentBefore, c.nextBefore);
        if (fast) {
            rulePass();
        } else {
            rulePassPerCell();
        }
        EXPECT_EQ(liveCells(currentPlane), c.currentBefore) << "the rule pass wrote currentPlane";
        EXPECT_EQ(recordChangePass(), c.reports);
        EXPECT_EQ(liveCells(currentPlane), c.after);
        // After a change pass the two planes agree, and the next rule pass builds on it: a cell it
        // leaves alone keeps nextPlane's value.
        EXPECT_EQ(liveCells(nextPlane), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OneGeneration, ::testing::ValuesIn(generationCases),
                         [](const ::testing::TestParamInfo<GenerationCase>& info) {
                             return info.param.name;
                         });

// ---- the fast passes against their definitions ----

struct PlaneSize {
    std::int16_t rows, columns;
};

// The 81 sizes up to 9 x 9 cover grids whose neighbours wrap onto one another: with one or two
// rows the row above and the row below are the same. The list after them adds long, narrow and
// word-edge sizes, up to three words a row.
std::vector<PlaneSize> equivalenceSizes()
{
    std::vector<PlaneSize> sizes;
    for (std::int16_t rows = 1; rows <= 9; ++rows) {
        for (std::int16_t columns = 1; columns <= 9; ++columns) {
            sizes.push_back({rows, columns});
        }
    }
    for (const PlaneSize s : {PlaneSize{17, 33}, {64, 1}, {1, 70}, {2, 40}, {40, 2}, {3, 100},
                              {31, 17}, {16, 16}, {12, 47},
                              // around the width of a word of 64 cells
                              {5, 31}, {5, 32}, {4, 63}, {4, 64}, {3, 65}, {3, 129}, {40, 100}}) {
        sizes.push_back(s);
    }
    return sizes;
}

// Compares the two rule passes on random planes. rulePassPerCell runs first and gives the expected
// nextPlane; rulePass then starts from the same planes. The flip share sets how many cells differ
// between the planes, so that cells whose value comes from nextPlane are tested beside births and
// deaths.
TEST_F(CellWorld, RulePassEqualsTheCellByCellDefinition)
{
    std::mt19937 random(20240611);
    for (const PlaneSize s : equivalenceSizes()) {
        // The sparse shares leave rows dead with their neighbours, which the
        // rule pass passes over.
        for (const double liveShare : {0.0, 0.01, 0.15, 0.35, 0.6}) {
            for (const double flipShare : {0.0, 0.1, 0.5}) {
                allocatePlane(currentPlane, s.rows, s.columns);
                allocatePlane(nextPlane, s.rows, s.columns);
                fillRandom(currentPlane, random, liveShare);
                copyWithInjectedCells(random, flipShare);
                const std::vector<std::uint8_t> currentBefore = planeCells(currentPlane);
                const std::vector<std::uint8_t> nextBefore = planeCells(nextPlane);

                rulePassPerCell();
                const std::vector<std::uint8_t> expected = planeCells(nextPlane);
                // The rule starts from what nextPlane holds, so it is put back to its state before
                // the first pass. currentPlane needs no such step, as a rule pass must not write
                // it.
                setPlaneCells(nextPlane, nextBefore);
                rulePass();
                const std::vector<std::uint8_t> got = planeCells(nextPlane);

                ASSERT_EQ(planeCells(currentPlane), currentBefore) << "rulePass wrote currentPlane";
                for (std::int16_t i = 1; i <= s.rows; ++i) {
                    for (std::int16_t j = 1; j <= s.columns; ++j) {
                        const std::size_t k = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(s.columns) +
                                              static_cast<std::size_t>(j - 1);
                        ASSERT_EQ(got[k], expected[k])
                            << s.rows << " x " << s.columns << ", live share " << liveShare
                            << ", injected share " << flipShare << ", cell (" << i << ", " << j
                            << ") holding " << int(currentBefore[k]) << " with "
                            << countNeighbours(i, j) << " neighbours, next held "
                            << int(nextBefore[k]);
                    }
                }
            }
        }
    }
}

// nextPlane here is random and not the rule's result, since changePass has just to carry
// differences over. Many of the widths lie around multiples of 8, 16 and 64, and the shares run
// from a single differing cell to all of them.
TEST_F(CellWorld, ChangePassReportsWhatANaiveScanFinds)
{
    std::mt19937 random(7);
    const std::int16_t widths[] = {1,  2,  7,  8,  9,  15, 16,  17,  23,  24,  25,  31, 32,
                                   33, 47, 48, 50, 63, 64, 65, 100, 127, 128, 129, 200};
    for (const std::int16_t columns : widths) {
        for (const double flipShare : {0.0, 0.005, 0.05, 0.5, 1.0}) {
            const std::int16_t rows = 5;
            allocatePlane(currentPlane, rows, columns);
            allocatePlane(nextPlane, rows, columns);
            fillRandom(currentPlane, random, 0.4);
            copyWithInjectedCells(random, flipShare);
            // A difference in the last cell of the first row whatever the share,
            // so every width has one past its last whole stretch of sixteen.
            writeCell(nextPlane, 1, columns, static_cast<std::uint8_t>(readCell(currentPlane, 1, columns) ^ 1));

            // The naive scan has to come before recordChangePass, which makes currentPlane equal
            // to nextPlane and so wipes out the differences.
            std::vector<Report> expected;
            for (std::int16_t i = 1; i <= rows; ++i) {
                for (std::int16_t j = 1; j <= columns; ++j) {
                    if (readCell(currentPlane, i, j) != readCell(nextPlane, i, j)) {
                        expected.push_back({i, j, readCell(nextPlane, i, j) == 1});
                    }
                }
            }
            const std::vector<std::uint8_t> next = planeCells(nextPlane);

            EXPECT_EQ(recordChangePass(), expected) << columns << " columns, share " << flipShare;
            EXPECT_EQ(planeCells(currentPlane), next) << columns << " columns, share " << flipShare;
            EXPECT_EQ(planeCells(nextPlane), next) << "changePass wrote nextPlane";
        }
    }
}

// The rule and change passes look only at stretches of 64 cells next to a
// change. Over many generations, with objects written into currentPlane
// before the passes (then ORed into nextPlane) and after them, as the run
// loop does, they must give what a full scan by the definition gives: the
// same planes and the same reports, generation by generation.
// "" when the planes are equal, else the first cell (1-based) where they differ.
std::string firstDifference(const std::vector<std::uint8_t>& plane, const std::vector<std::uint8_t>& expected,
                            std::int32_t columns)
{
    // Names one cell where a failed vector comparison would print long lists. With 64 columns, k =
    // 130 gives row 130 / 64 + 1 = 3 and column 130 % 64 + 1 = 3.
    for (std::size_t k = 0; k < plane.size() && k < expected.size(); ++k) {
        if (plane[k] != expected[k]) {
            return "cell (" + std::to_string(k / static_cast<std::size_t>(columns) + 1) + ", " +
                   std::to_string(k % static_cast<std::size_t>(columns) + 1) + ") holds " + std::to_string(plane[k]) +
                   ", expected " + std::to_string(expected[k]);
        }
    }
    return plane.size() == expected.size() ? "" : "planes of different sizes";
}

// Runs the passes and a plain full scan side by side for 240 generations. refCurrent and refNext
// are byte copies kept up by the test's own rule. The comparisons after the OR, the rule pass and
// the change pass are ASSERTs, because a difference would spread through later generations.
TEST_F(CellWorld, PassesThatLookOnlyNearChangesEqualFullScansOverManyGenerations)
{
    struct Size {
        std::int16_t rows, columns;
    };
    std::mt19937 random(20261222);
    std::int64_t stretchesSkipped = 0;
    for (const Size size : {Size{40, 200}, {64, 129}, {7, 300}, {100, 64}, {3, 65}, {9, 130}, {1, 200}, {2, 70},
                            {50, 63}, {20, 128}, {12, 1100}}) {
        SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.columns));
        const std::int16_t rows = size.rows;
        const std::int16_t columns = size.columns;
        allocatePlane(currentPlane, rows, columns);
        allocatePlane(nextPlane, rows, columns);
        // A blob somewhere, so that most of the plane stays quiet for a while.
        auto writeBlob = [&](std::int32_t edge, double share) {
            std::bernoulli_distribution live(share);
            // The corner is drawn from 1 to rows and 1 to columns, so a blob can reach past the
            // lower and right edges, where writeCellIfInside drops it. That is why the reference
            // is read back from the plane after each blob.
            const auto top = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(rows)) + 1;
            const auto left = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(columns)) + 1;
            for (std::int32_t di = 0; di < edge; ++di) {
                for (std::int32_t dj = 0; dj < edge; ++dj) {
                    writeCellIfInside(currentPlane, top + di, left + dj, live(random) ? 1 : 0);
                }
            }
        };
        writeBlob(12, 0.4);
        // Puts the first blob into both planes. Left in currentPlane alone, its live cells with 2
        // or 3 neighbours would keep nextPlane's 0 and vanish.
        copyPlane();
        std::vector<std::uint8_t> refCurrent = planeCells(currentPlane);
        std::vector<std::uint8_t> refNext = planeCells(nextPlane);
        // Takes 0-based indices from -1 to rows or columns and wraps them: with 7 rows, -1 becomes
        // 6 % 7 = 6 and 7 becomes 14 % 7 = 0. It returns a reference, so the change scan below can
        // write through it.
        auto at = [&](std::vector<std::uint8_t>& plane, std::int32_t i, std::int32_t j) -> std::uint8_t& {
            return plane[static_cast<std::size_t>((i + rows) % rows) * static_cast<std::size_t>(columns) +
                         static_cast<std::size_t>((j + columns) % columns)];
        };
        for (std::int32_t generation = 1; generation <= 240; ++generation) {
            SCOPED_TRACE("generation " + std::to_string(generation));
            if (generation % 4 == 0) {
                writeBlob(4, 0.5);
                refCurrent = planeCells(currentPlane);
                // A blob can also kill cells. Those stay live in nextPlane, as the OR sets cells
                // and clears none, so the rule may bring them back.
                copyPlaneWhereEmpty();
                for (std::size_t k = 0; k < refNext.size(); ++k) {
                    refNext[k] = static_cast<std::uint8_t>(refNext[k] | refCurrent[k]);
                }
                ASSERT_EQ(firstDifference(planeCells(nextPlane), refNext, columns), "") << "after the OR";
            }
            rulePass();
            const std::vector<std::uint8_t> ruled = refNext;
            for (std::int32_t i = 0; i < rows; ++i) {
                for (std::int32_t j = 0; j < columns; ++j) {
                    std::int32_t n = 0;
                    for (std::int32_t di = -1; di <= 1; ++di) {
                        for (std::int32_t dj = -1; dj <= 1; ++dj) {
                            n += at(refCurrent, i + di, j + dj);
                        }
                    }
                    const std::uint8_t v = at(refCurrent, i, j);
                    // The sum took in all nine cells of the square; taking the cell itself off
                    // leaves its eight neighbours. On a grid of one row or column some of them are
                    // the same cell counted again.
                    n -= v;
                    std::uint8_t& out = refNext[static_cast<std::size_t>(i) * static_cast<std::size_t>(columns) +
                                                static_cast<std::size_t>(j)];
                    // A dead cell with 3 neighbours is born; a live one with 0, 1 or more than 3
                    // dies; the rest keep their value in ruled. So a live cell with 2 neighbours
                    // stays if nextPlane has 1 there and goes if an object put it into
                    // currentPlane alone.
                    out = v == 0 && n == 3 ? 1 : v == 1 && (n <= 1 || n > 3) ? 0 : ruled[static_cast<std::size_t>(i) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(j)];
                }
            }
            ASSERT_EQ(firstDifference(planeCells(nextPlane), refNext, columns), "") << "after the rule pass";
            for (const std::uint8_t c : planeActivity.computed) {
                // computed holds 0 for a stretch the rule pass left out. The sum shows at the end
                // that skipping happened at all, which equal planes alone would not.
                stretchesSkipped += c == 0 ? 1 : 0;
            }
            std::vector<Report> expected;
            for (std::int16_t i = 1; i <= rows; ++i) {
                for (std::int16_t j = 1; j <= columns; ++j) {
                    std::uint8_t& cell = at(refCurrent, i - 1, j - 1);
                    const std::uint8_t next = at(refNext, i - 1, j - 1);
                    if (cell != next) {
                        cell = next;
                        expected.push_back({i, j, next == 1});
                    }
                }
            }
            ASSERT_EQ(recordChangePass(), expected);
            ASSERT_EQ(firstDifference(planeCells(currentPlane), refCurrent, columns), "");
            if (generation % 5 == 0) {
                // Written after the passes and without an OR, so it waits in currentPlane alone:
                // the blob of generation 5 meets generation 6's rule as a difference between the
                // planes, while that of 15 is first ORed in by generation 16.
                writeBlob(3, 0.5);
                refCurrent = planeCells(currentPlane);
            }
        }
    }
    EXPECT_GT(stretchesSkipped, 0);  // the passes did pass stretches over
}

// ---- the generation pass: rule and change in one sweep ----

// Runs generationPass and gives its changed cells as reports, checking each
// row's bits: rows ascending, each once, no bit past the last column or
// outside first..end, now holding the row of nextPlane.
std::vector<Report> recordGenerationPass()
{
    std::vector<Report> reports;
    // Rows count from 1, so 0 lets the first row through, and the strict comparison refuses a
    // repeated row as well as a lower one.
    std::int16_t lastRow = 0;
    generationPass([&](std::int16_t row, const ChangedRow& changes) {
        EXPECT_GT(row, lastRow) << "rows out of order";
        lastRow = row;
        const std::int32_t words = nextPlane.wordsPerRow;
        EXPECT_TRUE(0 <= changes.first && changes.first < changes.end && changes.end <= words) << "row " << row;
        const std::uint64_t* nextRow = nextPlane.words.data() + static_cast<std::size_t>(row - 1) * words;
        EXPECT_EQ(changes.now, nextRow) << "row " << row;
        bool any = false;
        for (std::int32_t q = changes.first; q < changes.end; ++q) {
            for (std::int32_t k = 0; k < stretchCells; ++k) {
                // Shift binds tighter than &, so this tests bit k of word q. With 64 cells a word,
                // q = 1 and k = 0 is column 65.
                if ((changes.changed[q] >> k & 1) == 0) {
                    continue;
                }
                any = true;
                const std::int32_t column = q * stretchCells + k + 1;
                EXPECT_LE(column, nextPlane.columns) << "a change past the last column, row " << row;
                reports.push_back({row, static_cast<std::int16_t>(column), (changes.now[q] >> k & 1) != 0});
            }
        }
        EXPECT_TRUE(any) << "row " << row << " handed over without a change";
    });
    return reports;
}

// Checks a single sweep from random planes. rulePassPerCell gives the expected cells, and the
// expected reports are those where its result differs from currentPlane, in row-major order.
// Afterwards both planes must hold the result, since generationPass does the work of the rule and
// the change pass together.
TEST_F(CellWorld, GenerationPassEqualsTheDefinition)
{
    std::mt19937 random(20261226);
    for (const std::int16_t rows : {1, 2, 3, 6}) {
        // One to three words a row, then busy rows of 6, 9 and 11 words,
        // whose inner words are 4, 7 and 9: a whole number of fours and not.
        for (const std::int16_t columns : {1, 2, 63, 64, 65, 130, 64 * 5 + 7, 64 * 8 + 1, 64 * 11}) {
            for (const double liveShare : {0.0, 0.15, 0.4}) {
                for (const double flipShare : {0.0, 0.05, 0.5}) {
                    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns) + ", live share " +
                                 std::to_string(liveShare) + ", injected share " + std::to_string(flipShare));
                    allocatePlane(currentPlane, rows, columns);
                    allocatePlane(nextPlane, rows, columns);
                    fillRandom(currentPlane, random, liveShare);
                    copyWithInjectedCells(random, flipShare);
                    const std::vector<std::uint8_t> currentBefore = planeCells(currentPlane);
                    const std::vector<std::uint8_t> nextBefore = planeCells(nextPlane);

                    rulePassPerCell();
                    const std::vector<std::uint8_t> expected = planeCells(nextPlane);
                    std::vector<Report> expectedReports;
                    for (std::size_t k = 0; k < expected.size(); ++k) {
                        // Compared with currentPlane and not with nextBefore: an injected cell
                        // that the rule leaves at nextPlane's 0 is a change to report, though
                        // nextPlane stays as it was.
                        if (expected[k] != currentBefore[k]) {
                            expectedReports.push_back({static_cast<std::int16_t>(k / columns + 1),
                                                       static_cast<std::int16_t>(k % columns + 1), expected[k] == 1});
                        }
                    }
                    setPlaneCells(nextPlane, nextBefore);

                    EXPECT_EQ(recordGenerationPass(), expectedReports);
                    EXPECT_EQ(planeCells(currentPlane), expected);
                    EXPECT_EQ(planeCells(nextPlane), expected);
                }
            }
        }
    }
}

// Generation after generation, with objects written into currentPlane
// before the passes (then ORed into nextPlane) and after them, as the run
// loop does: the generation pass leaves the planes and the change marks as
// rulePass + changePassByRow do, and hands over the same changed cells.
TEST_F(CellWorld, GenerationPassEqualsTheTwoPassesOverManyGenerations)
{
    struct Size {
        std::int16_t rows, columns;
        double soup;  // the live share of a start over the whole plane, 0 for none
    };
    std::mt19937 random(26);
    // The soups settle into busy rows with quiet words among the busy ones,
    // rows of 8 and 10 words.
    for (const Size size : {Size{40, 200, 0}, {3, 65, 0}, {1, 130, 0}, {2, 64, 0}, {9, 130, 0}, {30, 63, 0}, {5, 1, 0},
                            {24, 64 * 7 + 10, 0.3}, {2, 64 * 9 + 63, 0.35}}) {
        SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.columns));
        allocatePlane(currentPlane, size.rows, size.columns);
        allocatePlane(nextPlane, size.rows, size.columns);
        if (size.soup > 0) {
            fillRandom(currentPlane, random, size.soup);
        }
        auto writeBlob = [&](std::int32_t edge) {
            std::bernoulli_distribution live(0.45);
            const auto top = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(size.rows)) + 1;
            const auto left = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(size.columns)) + 1;
            for (std::int32_t di = 0; di < edge; ++di) {
                for (std::int32_t dj = 0; dj < edge; ++dj) {
                    writeCellIfInside(currentPlane, top + di, left + dj, live(random) ? 1 : 0);
                }
            }
        };
        writeBlob(10);
        copyPlane();
        for (std::int32_t generation = 1; generation <= 150; ++generation) {
            SCOPED_TRACE("generation " + std::to_string(generation));
            if (generation % 4 == 0) {
                writeBlob(4);
                copyPlaneWhereEmpty();
            }
            // Both ways have to start alike. The passes also rewrite the marks in planeActivity,
            // so these are saved and put back with the planes; otherwise the second run would work
            // from the first one's marks.
            const CellPlane currentBefore = currentPlane;
            const CellPlane nextBefore = nextPlane;
            const PlaneActivity activityBefore = planeActivity;
            rulePass();
            const std::vector<Report> expectedReports = recordChangePass();
            const CellPlane expectedCurrent = currentPlane;
            const CellPlane expectedNext = nextPlane;
            // Copied before planeActivity is put back. The marks are compared along with the
            // planes because a wrong one might show only generations later, in a word left out by
            // mistake.
            const std::vector<std::uint8_t> expectedMarks = planeActivity.changed;
            currentPlane = currentBefore;
            nextPlane = nextBefore;
            planeActivity = activityBefore;

            ASSERT_EQ(recordGenerationPass(), expectedReports);
            ASSERT_EQ(currentPlane.words, expectedCurrent.words);
            ASSERT_EQ(nextPlane.words, expectedNext.words);
            ASSERT_EQ(planeActivity.changed, expectedMarks);
            if (generation % 5 == 0) {
                writeBlob(3);
            }
        }
    }
}

// Rows of more than 64 words, quiet but for a few objects: the rule finds
// the words to compute from their marks 64 at a time. Generation after
// generation against the definition on cells of one byte.
TEST_F(CellWorld, GenerationPassOnWideQuietRowsEqualsTheDefinition)
{
    const std::int16_t rows = 6;
    // 68 full words and one of 5 bits, 69 in all, so a row's marks do not fit one group of 64.
    const std::int16_t columns = 64 * 68 + 5;
    std::mt19937 random(68);
    allocatePlane(currentPlane, rows, columns);
    allocatePlane(nextPlane, rows, columns);
    // Columns 60 to 63 lie at the end of the first word, and 4094 to 4097 run from the 64th word
    // into the 65th. The last start, 4355, can reach 4358, one past the edge, which
    // writeCellIfInside drops.
    for (const std::int32_t left : {1, 60, 64 * 64 - 2, 64 * 65 + 10, columns - 2}) {
        for (std::int32_t k = 0; k < 12; ++k) {
            writeCellIfInside(currentPlane, 2 + random() % 3, left + static_cast<std::int32_t>(random() % 4), 1);
        }
    }
    // With equal planes and nothing written in later, keeping nextPlane's value is the same as
    // keeping the cell, so one byte plane and a rule on it alone serve as the definition.
    copyPlane();
    std::vector<std::uint8_t> cells = planeCells(currentPlane);
    auto at = [&](const std::vector<std::uint8_t>& plane, std::int32_t i, std::int32_t j) {
        return plane[static_cast<std::size_t>((i + rows) % rows) * columns + static_cast<std::size_t>((j + columns) % columns)];
    };
    for (std::int32_t generation = 1; generation <= 40; ++generation) {
        SCOPED_TRACE("generation " + std::to_string(generation));
        std::vector<std::uint8_t> expected = cells;
        std::vector<Report> expectedReports;
        for (std::int32_t i = 0; i < rows; ++i) {
            for (std::int32_t j = 0; j < columns; ++j) {
                // Starts at minus the cell's own value, since the loops add it back with the nine
                // cells: a live cell with two live neighbours goes from -1 to 2.
                std::int32_t n = -at(cells, i, j);
                for (std::int32_t di = -1; di <= 1; ++di) {
                    for (std::int32_t dj = -1; dj <= 1; ++dj) {
                        n += at(cells, i + di, j + dj);
                    }
                }
                const std::uint8_t v = at(cells, i, j);
                // 3 neighbours make or keep a cell, 2 keep a live one, and any other count leaves
                // it dead.
                const std::uint8_t w = n == 3 || (v == 1 && n == 2) ? 1 : 0;
                expected[static_cast<std::size_t>(i) * columns + static_cast<std::size_t>(j)] = w;
                if (w != v) {
                    expectedReports.push_back({static_cast<std::int16_t>(i + 1), static_cast<std::int16_t>(j + 1), w == 1});
                }
            }
        }
        ASSERT_EQ(recordGenerationPass(), expectedReports);
        ASSERT_EQ(planeCells(currentPlane), expected);
        ASSERT_EQ(planeCells(nextPlane), expected);
        cells = expected;
    }
    // Read from the last generation's marks alone; one word left out there is enough.
    std::int64_t quiet = 0;
    for (const std::uint8_t c : planeActivity.computed) {
        quiet += c == 0 ? 1 : 0;
    }
    EXPECT_GT(quiet, 0);  // the marks did leave words out
}

}  // namespace
