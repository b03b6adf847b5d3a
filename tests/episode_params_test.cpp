// Episode parameters: the clock-seeded draws, cell size and colour cycle,
// the trimmed window, the frame delay and the sizes an episode refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "control/episode_params.h"
#include "fake_window_facility.h"

namespace {

// The number of values a 32-bit generator output can take; dividing by it maps a draw into [0, 1).
constexpr double twoTo32 = 4294967296.0;

// The draws the generator gives after being seeded with `seed`.
std::vector<double> drawsAfterSeed(std::uint32_t seed, int count)
{
    // The C++ standard fixes the output of mt19937 for a given seed, so this separate generator
    // can predict the draws of the code under test.
    std::mt19937 generator(seed);
    std::vector<double> draws;
    for (int k = 0; k < count; ++k) {
        // Exact, because a double holds any 32-bit integer and the divisor is a power of two; the
        // tests can therefore compare draws with ==.
        draws.push_back(static_cast<double>(generator()) / twoTo32);
    }
    return draws;
}

// The first whole second from 1000 on whose first draw lies in [low, high).
std::uint32_t secondWithFirstDraw(double low, double high)
{
    // The search is deterministic, so a test gets the same second on every run. A range 0.001 wide
    // takes about a thousand tries on average, far below the limit.
    for (std::uint32_t second = 1000; second < 2'000'000; ++second) {
        const double r = drawsAfterSeed(second, 1)[0];
        if (r >= low && r < high) {
            return second;
        }
    }
    // Marks the test as failed but does not stop it; the caller goes on with second 0.
    ADD_FAILURE() << "no second draws within [" << low << ", " << high << ")";
    return 0;
}

// A second at which both reseeds of chooseEpisodeParams give this cell size.
std::uint32_t secondForCellSize(std::int16_t cellSize)
{
    // Cell size is 1 + floor(5 * r) for the first draw r, so size 2 needs r in [0.2, 0.4): 5 * 0.2
    // = 1 gives 2, and 5 * 0.4 = 2 would already give 3.
    return secondWithFirstDraw((cellSize - 1) / 5.0, cellSize / 5.0);
}

// The window facility is replaced by a fake whose clock, display size and failures are plain
// variables. These and episodeParams are globals, so they are cleared before each test.
class EpisodeParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        episodeParams = {};
    }

    // chooseEpisodeParams on a display of width x height, the clock inside `second`.
    ParamsOutcome chooseAt(std::uint32_t second, std::int64_t width, std::int64_t height)
    {
        // The fraction must be dropped by the code under test: rounding to the nearest second
        // would seed with second + 1 and miss the expected draws.
        fake::clockSeconds = second + 0.625;
        fake::displayWidth = width;
        fake::displayHeight = height;
        return chooseEpisodeParams();
    }
};

// Three draws are compared, not one, so the sequence after the seed is checked as well as its
// start.
TEST_F(EpisodeParamsTest, ReseedUsesTheClockTruncatedToWholeSeconds)
{
    auto drawsAt = [](double seconds) {
        fake::clockSeconds = seconds;
        reseedFromClock();
        return std::vector<double>{drawRandom(), drawRandom(), drawRandom()};
    };
    // 1000.01, 1000.99 and 1000.0 all truncate to seed 1000, so each must restart the same
    // sequence.
    const std::vector<double> early = drawsAt(1000.01);
    EXPECT_EQ(early, drawsAfterSeed(1000, 3));
    EXPECT_EQ(drawsAt(1000.99), early);
    EXPECT_EQ(drawsAt(1000.0), early);
    const std::vector<double> next = drawsAt(1001.0);
    EXPECT_EQ(next, drawsAfterSeed(1001, 3));
    EXPECT_NE(next[0], early[0]);
    // 4294967296 + 1000.5 truncates to 4294968296, which leaves 1000 modulo 2^32.
    EXPECT_EQ(drawsAt(twoTo32 + 1000.5), early) << "the seed is the second mod 2^32";

    for (const double r : early) {
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        // Scaling back up must give a whole number; a draw built from more than 32 random bits
        // would fail here.
        EXPECT_EQ(r * twoTo32, std::floor(r * twoTo32)) << "draws come in steps of 2^-32";
    }
}

TEST_F(EpisodeParamsTest, CellSizeAndColourCycleComeFromTheSameDrawWithinOneSecond)
{
    struct Case {
        double low, high;  // the first draw of the second
        std::int16_t cellSize, colourCycle, frameDelayMs;  // on 1920 x 1080
    };
    // The ranges hug the steps of both formulas, 1 + floor(5r) and 3 + floor(10r). Just under 0.2
    // they give 1 and 4, at 0.2 they give 2 and 5; 0.5 moves only the colour cycle, from 7 to 8.
    const Case cases[] = {
        {0.0, 0.001, 1, 3, 0},      {0.199, 0.2, 1, 4, 0},    {0.2, 0.201, 2, 5, 15},
        {0.4, 0.5, 3, 7, 27},       {0.5, 0.6, 3, 8, 27},     {0.6, 0.601, 4, 9, 35},
        {0.799, 0.8, 4, 10, 35},    {0.8, 0.801, 5, 11, 40},  {0.999, 1.0, 5, 12, 40},
    };
    for (const Case& c : cases) {
        const std::uint32_t second = secondWithFirstDraw(c.low, c.high);
        SCOPED_TRACE(testing::Message() << "draw in [" << c.low << ", " << c.high << "), second " << second);
        // A marker value that chooseEpisodeParams must leave alone, checked at the end of the
        // loop.
        episodeParams.startMode = 77;
        ASSERT_EQ(chooseAt(second, 1920, 1080), ParamsOutcome::Ready);
        const EpisodeParams& p = episodeParams;
        EXPECT_EQ(p.cellSize, c.cellSize);
        EXPECT_EQ(p.colourCycle, c.colourCycle);
        EXPECT_EQ(p.screenWidth, 1920);
        EXPECT_EQ(p.screenHeight, 1080);
        // 1920 and 1080 both divide by every cell size from 1 to 5, so nothing is trimmed in this
        // test.
        EXPECT_EQ(p.columns, 1920 / c.cellSize);
        EXPECT_EQ(p.rows, 1080 / c.cellSize);
        EXPECT_EQ(p.frameDelayMs, c.frameDelayMs);
        EXPECT_EQ(p.startMode, 77) << "startMode is not chosen here";
    }
}

// With c = 1 + floor(5r), floor(10r) is 2(c - 1) or one more, so the colour cycle is 2c + 1 or 2c
// + 2. Five cell sizes with two cycles each make the ten pairs. Independent draws for the two
// values would break this.
TEST_F(EpisodeParamsTest, EverySecondPairsTheColourCycleWithTheCellSize)
{
    std::set<std::pair<int, int>> seen;
    for (std::uint32_t second = 5000; second < 6000; ++second) {
        ASSERT_EQ(chooseAt(second, 1920, 1080), ParamsOutcome::Ready);
        const double r = drawsAfterSeed(second, 1)[0];
        const EpisodeParams& p = episodeParams;
        ASSERT_EQ(p.cellSize, 1 + static_cast<int>(std::floor(5 * r))) << "second " << second;
        ASSERT_EQ(p.colourCycle, 3 + static_cast<int>(std::floor(10 * r))) << "second " << second;
        ASSERT_TRUE(p.colourCycle == 2 * p.cellSize + 1 || p.colourCycle == 2 * p.cellSize + 2);
        seen.insert({p.cellSize, p.colourCycle});
    }
    EXPECT_EQ(seen.size(), 10u) << "all ten pairs turn up over a thousand seconds";
}

TEST_F(EpisodeParamsTest, QueriedSizeIsTrimmedToWholeCells)
{
    struct Case {
        std::int64_t width, height;
        std::int16_t cellSize;
        std::int16_t screenWidth, screenHeight, columns, rows, frameDelayMs;
    };
    // 1366 at cell size 4 gives 341 columns and a width of 341 * 4 = 1364. The frame delay follows
    // from the trimmed columns and rows, and may be negative, as for the portrait display.
    const Case cases[] = {
        {1366, 768, 4, 1364, 768, 341, 192, 43},    {1366, 768, 3, 1365, 768, 455, 256, 36},
        {1366, 768, 5, 1365, 765, 273, 153, 47},    {1366, 768, 1, 1366, 768, 1366, 768, 0},
        {1365, 765, 2, 1364, 764, 682, 382, 26},    {1440, 2560, 2, 1440, 2560, 720, 1280, -11},
        {3840, 2160, 2, 3840, 2160, 1920, 1080, 0}, {3840, 2160, 1, 3840, 2160, 3840, 2160, 0},
        {3840, 2160, 5, 3840, 2160, 768, 432, 22},  {641, 479, 5, 640, 475, 128, 95, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", cell size " << c.cellSize);
        // Asserted, not expected: after a refusal the values below would mean nothing.
        ASSERT_EQ(chooseAt(secondForCellSize(c.cellSize), c.width, c.height), ParamsOutcome::Ready);
        const EpisodeParams& p = episodeParams;
        ASSERT_EQ(p.cellSize, c.cellSize);
        EXPECT_EQ(p.screenWidth, c.screenWidth);
        EXPECT_EQ(p.screenHeight, c.screenHeight);
        EXPECT_EQ(p.columns, c.columns);
        EXPECT_EQ(p.rows, c.rows);
        EXPECT_EQ(p.frameDelayMs, c.frameDelayMs);
    }
}

// The second episode must start from the window of the first, 1365 x 765, which cell size 2 trims
// to 1364 x 764. Taking the new display size instead would give 2560 x 1600.
TEST_F(EpisodeParamsTest, LaterEpisodeStartsFromTheOpenWindow)
{
    ASSERT_EQ(chooseAt(secondForCellSize(5), 1366, 768), ParamsOutcome::Ready);
    ASSERT_EQ(episodeParams.screenWidth, 1365);
    ASSERT_EQ(episodeParams.screenHeight, 765);
    ASSERT_TRUE(openScreen(episodeParams.screenWidth, episodeParams.screenHeight));

    // The display itself no longer counts while the window is open.
    fake::clockSeconds = secondForCellSize(2) + 0.5;
    fake::displayWidth = 2560;
    fake::displayHeight = 1600;
    ASSERT_EQ(chooseEpisodeParams(), ParamsOutcome::Ready);
    const EpisodeParams& p = episodeParams;
    EXPECT_EQ(p.cellSize, 2);
    EXPECT_EQ(p.screenWidth, 1364);
    EXPECT_EQ(p.screenHeight, 764);
    EXPECT_EQ(p.columns, 682);
    EXPECT_EQ(p.rows, 382);
    EXPECT_EQ(p.frameDelayMs, 26);
    // One query for each chooseEpisodeParams call: the size is asked for again even with the
    // window open, not remembered.
    EXPECT_EQ(std::count(fake::calls.begin(), fake::calls.end(), "queryScreenSize"), 2);
}

TEST_F(EpisodeParamsTest, FrameDelayRoundsTiesToEvenAndIsZeroAtCellSizeOne)
{
    struct Case {
        std::int16_t rows, columns, cellSize, frameDelayMs;
    };
    // The expected values fit (1001 - rows) * (1921 - columns) / 30000. With 921 columns that is
    // (1001 - rows) / 30, so 926 rows give 75 / 30 = 2.5, a tie that goes to the even 2, while 1.5
    // goes up to 2.
    const Case cases[] = {
        {926, 921, 2, 2},      // 2.5
        {956, 921, 2, 2},      // 1.5
        {986, 921, 2, 0},      // 0.5
        {896, 921, 3, 4},      // 3.5
        {1016, 921, 2, 0},     // -0.5
        {1046, 921, 2, -2},    // -1.5
        {1, 1, 5, 64},         // the largest with both factors positive
        {1280, 720, 2, -11},   // portrait: one factor negative
        {2160, 3840, 2, 74},   // both factors negative
        {768, 1366, 1, 0},     // 4.31 without the cell size 1 rule
        {2160, 3840, 1, 0},    // 74.1 likewise
        {1080, 1920, 2, 0},    // -0.0026
    };
    // Calls frameDelayFor directly, so neither the clock nor the display size plays a part.
    for (const Case& c : cases) {
        EXPECT_EQ(frameDelayFor(c.rows, c.columns, c.cellSize), c.frameDelayMs)
            << c.rows << " rows, " << c.columns << " columns, cell size " << c.cellSize;
    }
}

TEST_F(EpisodeParamsTest, SizeWithoutAWholeCellOrWithoutAnswerIsRefused)
{
    struct Case {
        std::int64_t width, height;
        std::int16_t cellSize;
        ParamsOutcome outcome;
    };
    // The limit is one whole cell each way: 3 pixels at cell size 4 hold no column, at cell size 3
    // exactly one.
    const Case cases[] = {
        {0, 1080, 1, ParamsOutcome::DisplayTooSmall}, {1920, 0, 3, ParamsOutcome::DisplayTooSmall},
        {3, 1080, 4, ParamsOutcome::DisplayTooSmall}, {3, 1080, 3, ParamsOutcome::Ready},
        {1920, 4, 5, ParamsOutcome::DisplayTooSmall}, {1920, 4, 4, ParamsOutcome::Ready},
        {1, 1, 1, ParamsOutcome::Ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", cell size " << c.cellSize);
        EXPECT_EQ(chooseAt(secondForCellSize(c.cellSize), c.width, c.height), c.outcome);
        // Holds for refused sizes too, so the cell size is stored before the display size is
        // judged.
        EXPECT_EQ(episodeParams.cellSize, c.cellSize);
        if (c.outcome == ParamsOutcome::Ready) {
            EXPECT_GE(episodeParams.columns, 1);
            EXPECT_GE(episodeParams.rows, 1);
        }
    }

    // Set after the loop because the flag stays on until the next reset.
    fake::sizeQueryFails = true;
    EXPECT_EQ(chooseAt(secondForCellSize(2), 1920, 1080), ParamsOutcome::SizeQueryFailed);
}

// The window edge is capped at 16384 before trimming, so at cell size 5 a wide display gets 16384
// / 5 = 3276 columns and a width of 16380.
TEST_F(EpisodeParamsTest, HugeDisplayIsClampedNotWrapped)
{
    struct Size {
        std::int64_t width, height;
    };
    // 65536 + 1920 would wrap to 1920 if the size were narrowed unchecked;
    // 20480 x 1200 is wider than any window the window system opens.
    const Size sizes[] = {{70000, 40000}, {100000, 65535}, {32767, 32766}, {65536 + 1920, 1080}, {20480, 1200}};
    for (const Size s : sizes) {
        for (std::int16_t cellSize = 1; cellSize <= 5; ++cellSize) {
            SCOPED_TRACE(testing::Message() << s.width << " x " << s.height << ", cell size " << cellSize);
            ASSERT_EQ(chooseAt(secondForCellSize(cellSize), s.width, s.height), ParamsOutcome::Ready);
            const EpisodeParams& p = episodeParams;
            ASSERT_EQ(p.cellSize, cellSize);
            EXPECT_GE(p.columns, 1);
            EXPECT_GE(p.rows, 1);
            EXPECT_LE(p.screenWidth, 16384);
            EXPECT_LE(p.screenHeight, 16384);
            // Together with the bound on the edge this shows that trimming comes after the cap: a
            // width of 16384 at cell size 3 would not be whole cells, 5461 * 3 = 16383 is.
            EXPECT_EQ(p.screenWidth, p.columns * cellSize);
            EXPECT_EQ(p.screenHeight, p.rows * cellSize);
            // The largest whole-cell window within the accepted edge.
            EXPECT_GT(p.screenWidth, std::min<std::int64_t>(s.width, 16384) - cellSize);
            // Less than one cell may be lost: 16380 > 16384 - 5 holds, while one cell fewer,
            // 16375, would fail.
            EXPECT_GT(p.screenHeight, std::min<std::int64_t>(s.height, 16384) - cellSize);
            // Checks only that the delay is worked out from the final rows and columns; the
            // numbers themselves are pinned down in the tests above.
            EXPECT_EQ(p.frameDelayMs, frameDelayFor(p.rows, p.columns, cellSize));
        }
    }
}

}  // namespace
