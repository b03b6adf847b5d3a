// The run loop against the fake platform: the generation steps of an episode,
// the injection schedule, the pause, the exit checks and the episode sequence.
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
#include "seed/object_injector.h"
#include "seed/start_patterns.h"

namespace {

std::string title(std::int64_t g)
{
    return std::string(titlePrefix) + std::to_string(g);
}

bool called(const std::string& operation)
{
    return std::find(fake::calls.begin(), fake::calls.end(), operation) != fake::calls.end();
}

std::int64_t windowsOpened()
{
    return std::count_if(fake::calls.begin(), fake::calls.end(),
                         [](const std::string& call) { return call.rfind("openScreen ", 0) == 0; });
}

// The key polls of generation g: the exit check's, then the loop's two.
std::int64_t checkPoll(std::int64_t g) { return 3 * g - 2; }
std::int64_t firstPoll(std::int64_t g) { return 3 * g - 1; }
std::int64_t secondPoll(std::int64_t g) { return 3 * g; }

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetToProgramStart();
        fake::pollLimit = 2 * 3 * lastGeneration;  // two full episodes; more means the run never ends
    }

    // A clock reading whose reseed makes the start pattern draw `mode`.
    static double secondsForStartMode(std::int64_t mode)
    {
        for (std::int64_t s = 2000;; ++s) {
            fake::clockSeconds = static_cast<double>(s) + 0.5;
            reseedFromClock();
            if (startModeForDraw(drawRandom()) == mode) {
                return fake::clockSeconds;
            }
        }
    }

    // What runEpisodes does before runGenerations, with chosen parameters; the
    // mouse stays where the set-up parked it.
    static void prepareEpisode(std::int64_t startMode, std::int16_t width, std::int16_t height,
                               std::int16_t cellSize, std::int16_t colourCycle,
                               std::int16_t frameDelayMs)
    {
        fake::clockSeconds = secondsForStartMode(startMode);
        fake::clockReads.clear();
        useEpisode(width, height, cellSize, colourCycle, frameDelayMs);
        ASSERT_TRUE(setUpScreen());
        ASSERT_EQ(fake::pollCount, 0);
    }
};

// ---------------------------------------------------------------- a full episode

TEST_F(RunLoopTest, AFullEpisodeRunsGenerationsOneTo8000)
{
    prepareEpisode(0, 320, 240, 5, 11, 40);
    ASSERT_NO_THROW(runGenerations());

    ASSERT_EQ(fake::titles.size(), 8000u);
    EXPECT_EQ(fake::titles.front(), "CONWAYs Spiel des Lebens / Gen=1");
    EXPECT_EQ(fake::titles.back(), "CONWAYs Spiel des Lebens / Gen=8000");
    for (std::int64_t g = 1; g <= 8000; ++g) {
        ASSERT_EQ(fake::titles[static_cast<std::size_t>(g - 1)], title(g));
    }
    EXPECT_EQ(generation, 8001);
    EXPECT_EQ(fake::presentCount, 8000);
    EXPECT_EQ(fake::sleeps, std::vector<std::int32_t>(8000, 40));
    EXPECT_EQ(fake::pollCount, 3 * 8000);
    EXPECT_FALSE(called("endProgram"));
    EXPECT_GT(fake::fillCount, 0);

    // pixel row and column 0 stayed black, and only the cycle's slots 1..11 show
    const std::vector<std::int64_t> shown(liveColours.begin() + 1, liveColours.begin() + 12);
    for (std::int32_t y = 0; y < fake::windowHeight; ++y) {
        for (std::int32_t x = 0; x < fake::windowWidth; ++x) {
            const std::uint8_t p = fake::pixel(x, y);
            if (x == 0 || y == 0) {
                ASSERT_EQ(p, 0) << x << ", " << y;
            } else if (p != 0) {
                ASSERT_NE(std::find(shown.begin(), shown.end(), p), shown.end()) << x << ", " << y;
            }
        }
    }
}

// What reaches the window: at most a picture per refresh, each title with
// its own picture. With a pause longer than a refresh (16 ms here, on the
// fake's clock) every generation's; with a shorter one, or none (a display
// that takes a picture only every seventh call), fewer, each naming the
// generation whose picture came with it, the pause itself as long as ever;
// and the last generation's when the program or the episode ends.
TEST_F(RunLoopTest, TheWindowsTitleNamesTheGenerationWhosePictureItShows)
{
    struct Case {
        std::int16_t frameDelayMs;
        std::int32_t refreshMs;  // 0: refreshEvery 7 instead
        double mostShownShare;   // of the generations, at most (1: all of them)
    };
    for (const Case c : {Case{40, 16, 1.0}, Case{20, 16, 1.0}, Case{7, 16, 7.0 / 16}, Case{0, 0, 1.0 / 7}}) {
        for (const bool wholeEpisode : {false, true}) {
            SCOPED_TRACE("frameDelayMs " + std::to_string(c.frameDelayMs) + (wholeEpisode ? ", whole episode" : ""));
            SetUp();
            prepareEpisode(0, 320, 240, 5, 7, c.frameDelayMs);
            fake::refreshMs = c.refreshMs;
            fake::refreshEvery = c.refreshMs > 0 ? 1 : 7;
            const std::int64_t generations = wholeEpisode ? lastGeneration : 1000;
            if (wholeEpisode) {
                EXPECT_NO_THROW(runGenerations());
            } else {
                fake::scheduleKeyAtPoll(checkPoll(1000), "x");  // ends the program in generation 1000
                EXPECT_THROW(runGenerations(), ProgramEnded);
            }

            ASSERT_EQ(fake::titles.size(), static_cast<std::size_t>(generations));
            EXPECT_EQ(fake::windowTitle, title(generations));
            ASSERT_FALSE(fake::titlesShown.empty());
            EXPECT_EQ(fake::titlesShown.front().pictureGeneration, 1);
            EXPECT_EQ(fake::titlesShown.back().pictureGeneration, generations);
            std::int64_t previous = 0;
            for (const fake::ShownTitle& shown : fake::titlesShown) {
                ASSERT_EQ(shown.title, title(shown.pictureGeneration));
                ASSERT_GT(shown.pictureGeneration, previous);
                previous = shown.pictureGeneration;
            }
            const auto most = static_cast<double>(generations) * c.mostShownShare;
            if (c.mostShownShare == 1.0) {
                EXPECT_EQ(static_cast<double>(fake::titlesShown.size()), most);
            } else {
                EXPECT_LE(static_cast<double>(fake::titlesShown.size()), most + 2);
                EXPECT_GT(static_cast<double>(fake::titlesShown.size()), most / 2);
            }
            std::int64_t slept = 0;
            for (const std::int32_t ms : fake::sleeps) {
                slept += ms;
            }
            EXPECT_EQ(slept, generations * c.frameDelayMs);
        }
    }
}

// Each injection reseeds from the clock; the fake tells whether a reseed came
// before the generation's first paint (the first injection point) or after
// its last (the second point).
struct Injections {
    int total = 0;
    int first = 0;
    int second = 0;
    bool painted = false;  // the generation painted a cell, so first and second are told apart
};

std::vector<Injections> injectionsByGeneration()
{
    const std::size_t n = fake::titles.size();
    std::vector<Injections> byGeneration(n + 1);
    for (std::size_t g = 1; g <= n; ++g) {
        const std::int64_t start = fake::titleFillCounts[g - 1];
        const std::int64_t end = g < n ? fake::titleFillCounts[g] : fake::fillCount;
        byGeneration[g].painted = start != end;
    }
    for (const fake::ClockRead& read : fake::clockReads) {
        const std::size_t g = read.titlesSet;
        if (g == 0) {
            continue;  // the start pattern's reseed
        }
        Injections& in = byGeneration[g];
        ++in.total;
        const std::int64_t start = fake::titleFillCounts[g - 1];
        const std::int64_t end = g < n ? fake::titleFillCounts[g] : fake::fillCount;
        if (in.painted && read.fillsDone == start) {
            ++in.first;
        } else if (in.painted && read.fillsDone == end) {
            ++in.second;
        }
    }
    return byGeneration;
}

struct ScheduleCase {
    std::int64_t startMode;
    std::int16_t width, height, cellSize;
    std::int64_t threshold;  // injections only in generations above it
    std::int64_t firstAtFirstPoint, firstAtSecondPoint;
};

class InjectionScheduleTest : public RunLoopTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(InjectionScheduleTest, InjectsEveryFourthBeforeAndFifthAfterThePasses)
{
    const ScheduleCase& c = GetParam();
    prepareEpisode(c.startMode, c.width, c.height, c.cellSize, 7, 0);
    ASSERT_NO_THROW(runGenerations());
    ASSERT_EQ(episodeParams.startMode, c.startMode);
    ASSERT_EQ(fake::titles.size(), 8000u);

    const std::size_t seedReads =
        static_cast<std::size_t>(std::count_if(fake::clockReads.begin(), fake::clockReads.end(),
                                               [](const fake::ClockRead& r) { return r.titlesSet == 0; }));
    EXPECT_EQ(seedReads, 1u);

    const std::vector<Injections> in = injectionsByGeneration();
    std::int64_t firstSeen = 0;
    std::int64_t secondSeen = 0;
    for (std::int64_t g = 1; g <= 8000; ++g) {
        const Injections& at = in[static_cast<std::size_t>(g)];
        const int first = g > c.threshold && g % 4 == 0 ? 1 : 0;
        const int second = g > c.threshold && g % 5 == 0 ? 1 : 0;
        ASSERT_EQ(at.total, first + second) << "generation " << g;
        if (at.painted) {
            ASSERT_EQ(at.first, first) << "generation " << g;
            ASSERT_EQ(at.second, second) << "generation " << g;
        }
        if (first != 0 && firstSeen == 0) {
            firstSeen = g;
        }
        if (second != 0 && secondSeen == 0) {
            secondSeen = g;
        }
    }
    EXPECT_EQ(firstSeen, c.firstAtFirstPoint);
    EXPECT_EQ(secondSeen, c.firstAtSecondPoint);
    if (c.threshold == 0) {
        // generation 4 only before the passes, 5 only after, 20 at both
        for (const std::int64_t g : {4, 5, 20}) {
            ASSERT_TRUE(in[static_cast<std::size_t>(g)].painted) << g;
        }
        EXPECT_EQ(in[4].first, 1);
        EXPECT_EQ(in[4].second, 0);
        EXPECT_EQ(in[5].first, 0);
        EXPECT_EQ(in[5].second, 1);
        EXPECT_EQ(in[20].first, 1);
        EXPECT_EQ(in[20].second, 1);
    }
}

// A case's name: its start pattern, window and cell size, such as Lattice320x240Cells5.
std::string scheduleCaseName(const ::testing::TestParamInfo<ScheduleCase>& info)
{
    const ScheduleCase& c = info.param;
    const char* const modes[] = {"HorizontalPair", "VerticalPair", "Lattice", "SingleObject"};
    return modes[c.startMode] + std::to_string(c.width) + "x" + std::to_string(c.height) + "Cells" +
           std::to_string(c.cellSize);
}

INSTANTIATE_TEST_SUITE_P(StartModes, InjectionScheduleTest,
                         ::testing::Values(ScheduleCase{0, 320, 240, 5, 0, 4, 5},
                                           ScheduleCase{2, 320, 240, 5, 1480, 1484, 1485},
                                           ScheduleCase{2, 240, 180, 3, 2466, 2468, 2470}),
                         scheduleCaseName);

TEST_F(RunLoopTest, InjectionAllowedHoldsBackOnlyALatticeStart)
{
    struct Case {
        std::int64_t startMode, generation;
        std::int16_t cellSize;
        bool allowed;
    };
    const Case cases[] = {
        {0, 4, 1, true},       {1, 4, 1, true},       {3, 4, 1, true},       {0, 8000, 5, true},
        {2, 1480, 5, false},   {2, 1481, 5, true},    {2, 1484, 5, true},    {2, 4, 5, false},
        {2, 2466, 3, false},   {2, 2467, 3, true},    {2, 3700, 2, false},   {2, 3701, 2, true},
        {2, 1850, 4, false},   {2, 1851, 4, true},    {2, 7400, 1, false},   {2, 7401, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(injectionAllowed(c.startMode, c.generation, c.cellSize), c.allowed)
            << "startMode " << c.startMode << ", generation " << c.generation << ", cellSize "
            << c.cellSize;
    }
}

// Generation n by hand, from the planes after generation n - 1 and the plane
// the first injection point makes of currentPlane: nextPlane starts as
// `carried` (what the copy leaves there), the rule on the injected plane
// writes only births and deaths, and every cell then takes nextPlane's value.
CellPlane generationAfterInjection(const CellPlane& injected, const CellPlane& carried)
{
    const int rows = injected.rows;
    const int columns = injected.columns;
    CellPlane result = carried;
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= columns; ++j) {
            int n = 0;
            for (int a = -1; a <= 1; ++a) {
                for (int b = -1; b <= 1; ++b) {
                    if (a != 0 || b != 0) {
                        n += readCell(injected, static_cast<std::int16_t>((i - 1 + a + rows) % rows + 1),
                                      static_cast<std::int16_t>((j - 1 + b + columns) % columns + 1));
                    }
                }
            }
            const auto r = static_cast<std::int16_t>(i);
            const auto c = static_cast<std::int16_t>(j);
            const std::uint8_t v = readCell(injected, r, c);
            if (v == 0 && n == 3) {
                writeCell(result, r, c, 1);
            } else if (v == 1 && (n < 2 || n > 3)) {
                writeCell(result, r, c, 0);
            }
        }
    }
    return result;
}

// The object of the first injection point goes in before the passes, and
// nextPlane takes it only where it is empty: a cell the object sets dead while
// nextPlane holds it live comes back. With a single-object start and no pause
// every reseed shares one second, so all objects land in the same box.
TEST_F(RunLoopTest, TheFirstInjectionPointWritesBeforeThePassesAndFillsNextPlaneOnlyWhereEmpty)
{
    bool plainCopyDiffers = false;
    bool noCopyDiffers = false;
    for (const std::int64_t n : {4, 12, 16, 24}) {  // 16: generation 15 left an object in currentPlane only
        SCOPED_TRACE("generation " + std::to_string(n));
        SetUp();
        prepareEpisode(3, 320, 240, 5, 7, 0);
        fake::scheduleKeyAtPoll(firstPoll(n - 1), "c");
        ASSERT_NO_THROW(runGenerations());
        // the planes part only where the second point's object went in
        EXPECT_EQ(planeCells(currentPlane) != planeCells(nextPlane), (n - 1) % 5 == 0);
        const CellPlane next = nextPlane;
        injectObject(n);  // the same draws as the episode's own call at generation n
        const CellPlane injected = currentPlane;

        CellPlane whereEmpty = next;
        std::vector<std::uint8_t> orCells = planeCells(next);
        const std::vector<std::uint8_t> injectedCells = planeCells(injected);
        for (std::size_t k = 0; k < orCells.size(); ++k) {
            orCells[k] = orCells[k] == 0 ? injectedCells[k] : orCells[k];
        }
        setPlaneCells(whereEmpty, orCells);
        const CellPlane expected = generationAfterInjection(injected, whereEmpty);
        plainCopyDiffers |= planeCells(generationAfterInjection(injected, injected)) != planeCells(expected);
        noCopyDiffers |= planeCells(generationAfterInjection(injected, next)) != planeCells(expected);

        SetUp();
        prepareEpisode(3, 320, 240, 5, 7, 0);
        fake::scheduleKeyAtPoll(firstPoll(n), "c");
        ASSERT_NO_THROW(runGenerations());
        ASSERT_EQ(objectKind, n % 12);
        EXPECT_EQ(planeCells(currentPlane), planeCells(expected));
    }
    EXPECT_TRUE(plainCopyDiffers);
    EXPECT_TRUE(noCopyDiffers);
}

// ---------------------------------------------------------------- colour slots

TEST_F(RunLoopTest, EachGenerationPaintsItsBirthsInTheSlotOfGenerationModCyclePlusOne)
{
    struct Cycle {
        std::int16_t colourCycle;
        std::int64_t slots[14];  // slot of generations 1..13, [0] unused
    };
    const Cycle cycles[] = {
        {3, {0, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2}},
        {12, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2}},
    };
    for (const Cycle& cycle : cycles) {
        std::vector<std::uint32_t> before(320 * 240, 0);  // the cleared window
        for (std::int64_t n = 1; n <= 13; ++n) {
            SCOPED_TRACE("colourCycle " + std::to_string(cycle.colourCycle) + ", generation " +
                         std::to_string(n));
            // the same episode again, ended by "c" after generation n
            SetUp();
            prepareEpisode(0, 320, 240, 5, cycle.colourCycle, 0);
            fake::scheduleKeyAtPoll(firstPoll(n), "c");
            ASSERT_NO_THROW(runGenerations());
            ASSERT_EQ(fake::titles.size(), static_cast<std::size_t>(n));
            EXPECT_EQ(colourSlot, cycle.slots[n]);

            // what generation n painted live has that slot's colour
            const auto colour = static_cast<std::uint8_t>(liveColours[static_cast<std::size_t>(cycle.slots[n])]);
            std::int64_t births = 0;
            for (std::size_t k = 0; k < before.size(); ++k) {
                const std::uint32_t now = fake::picture()[k];
                if (now != before[k] && now != 0) {
                    ++births;
                    ASSERT_EQ(now, colour) << "pixel " << k;
                }
            }
            EXPECT_GT(births, 0);
            before = fake::picture();
        }
    }
}

// ---------------------------------------------------------------- the exit check

TEST_F(RunLoopTest, CheckUserExitEndsOnAMoveOf31PixelsAHeldButtonOrAFailedRead)
{
    struct Case {
        std::int64_t startX, startY;
        MouseState mouse;
        bool readFails;
        bool ends;
    };
    const Case cases[] = {
        {100, 50, {100, 50, 0}, false, false},  {100, 50, {130, 80, 0}, false, false},
        {100, 50, {70, 20, 0}, false, false},   {100, 50, {130, 20, 0}, false, false},
        {100, 50, {70, 80, 0}, false, false},   {100, 50, {131, 50, 0}, false, true},
        {100, 50, {69, 50, 0}, false, true},    {100, 50, {100, 81, 0}, false, true},
        {100, 50, {100, 19, 0}, false, true},   {100, 50, {131, 81, 0}, false, true},
        {100, 50, {100, 50, 1}, false, true},   {100, 50, {100, 50, 2}, false, true},
        {100, 50, {100, 50, 4}, false, true},   {100, 50, {100, 50, 8}, false, true},
        {100, 50, {100, 50, 16}, false, true},  {100, 50, {100, 50, 0}, true, true},
        {0, 0, {0, 0, 0}, true, true},          {0, 0, {30, 30, 0}, false, false},
        {-1, -1, {29, 29, 0}, false, false},    {-1, -1, {30, 0, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.startX) + ", " + std::to_string(c.startY) + "; mouse " +
                     std::to_string(c.mouse.x) + ", " + std::to_string(c.mouse.y) + ", buttons " +
                     std::to_string(c.mouse.buttons) + (c.readFails ? ", read fails" : ""));
        fake::reset();
        mouseStartX = c.startX;
        mouseStartY = c.startY;
        fake::mouse = c.mouse;
        fake::mouseReadFails = c.readFails;
        if (c.ends) {
            EXPECT_THROW(checkUserExit(), ProgramEnded);
        } else {
            EXPECT_NO_THROW(checkUserExit());
        }
        EXPECT_EQ(fake::pollCount, 1);
        EXPECT_TRUE(called("readMouse"));
    }
}

TEST_F(RunLoopTest, FocusAndPointerGoingElsewhereByThemselvesNeverEndTheProgram)
{
    struct Case {
        const char* name;
        MouseState mouse;
        bool ends;
    };
    auto at = [](std::int32_t x, std::int32_t y, std::int32_t buttons, bool byUser, bool focusElsewhere,
                 bool outside) {
        MouseState m{x, y, buttons};
        m.focusTakenByUser = byUser;
        m.focusElsewhere = focusElsewhere;
        m.pointerOutside = outside;
        return m;
    };
    const Case cases[] = {
        {"focus elsewhere", at(100, 50, 0, false, true, false), false},
        {"pointer outside", at(100, 50, 0, false, false, true), false},
        {"both elsewhere, moved 30", at(130, 80, 0, false, true, true), false},
        {"both elsewhere, moved 31", at(131, 50, 0, false, true, true), true},
        {"pointer outside, button held", at(100, 50, 1, false, false, true), true},
        {"focus given away by the user", at(100, 50, 0, true, true, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        mouseStartX = 100;
        mouseStartY = 50;
        fake::mouse = c.mouse;
        if (c.ends) {
            EXPECT_THROW(checkUserExit(), ProgramEnded);
        } else {
            EXPECT_NO_THROW(checkUserExit());
        }
    }
    // A whole episode with the focus and the pointer away from the start
    // runs to its last generation.
    SetUp();
    prepareEpisode(0, 320, 240, 5, 5, 0);
    fake::mouse = at(0, 0, 0, false, true, true);
    EXPECT_NO_THROW(runGenerations());
    EXPECT_EQ(fake::titles.size(), 8000u);
}

TEST_F(RunLoopTest, CheckUserExitEndsOnAnyWaitingKeyBeforeReadingTheMouse)
{
    for (const std::string key : {"x", "c", "C", "\x1b", "F1"}) {
        SCOPED_TRACE(key);
        fake::reset();
        fake::scheduleKeyAtPoll(1, key);
        EXPECT_THROW(checkUserExit(), ProgramEnded);
        EXPECT_FALSE(called("readMouse"));
    }
}

// ---------------------------------------------------------------- keys and the mouse in an episode

TEST_F(RunLoopTest, KeysBetweenTheExitCheckAndTheLoopsPollsEndTheEpisodeOrTheProgramAtTheNextCheck)
{
    enum class Outcome { ProgramEnds, EpisodeEnds, ProgramEndsAtNextCheck };
    struct Case {
        int poll;  // 0 the exit check's, 1 the loop's first, 2 its second
        const char* key;
        Outcome outcome;
    };
    const Case cases[] = {
        {0, "c", Outcome::ProgramEnds},
        {0, "C", Outcome::ProgramEnds},
        {0, "q", Outcome::ProgramEnds},
        {1, "c", Outcome::EpisodeEnds},
        {2, "C", Outcome::EpisodeEnds},
        {1, "C", Outcome::ProgramEndsAtNextCheck},
        {2, "c", Outcome::ProgramEndsAtNextCheck},
        {1, "q", Outcome::ProgramEndsAtNextCheck},
        {2, "q", Outcome::ProgramEndsAtNextCheck},
        {1, "cc", Outcome::ProgramEndsAtNextCheck},
        {2, "CC", Outcome::ProgramEndsAtNextCheck},
    };
    const std::int64_t n = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.key + "\" at poll " + std::to_string(c.poll));
        SetUp();
        prepareEpisode(0, 320, 240, 5, 5, 0);
        fake::scheduleKeyAtPoll(checkPoll(n) + c.poll, c.key);
        switch (c.outcome) {
        case Outcome::ProgramEnds:
            EXPECT_THROW(runGenerations(), ProgramEnded);
            EXPECT_EQ(fake::titles.size(), static_cast<std::size_t>(n));
            EXPECT_EQ(fake::pollCount, checkPoll(n));
            break;
        case Outcome::EpisodeEnds:
            EXPECT_NO_THROW(runGenerations());
            EXPECT_EQ(fake::titles.size(), static_cast<std::size_t>(n));
            EXPECT_EQ(generation, n + 1);
            EXPECT_EQ(fake::pollCount, secondPoll(n));  // both polls, whatever the first gave
            EXPECT_EQ(keptKey, "");
            break;
        case Outcome::ProgramEndsAtNextCheck:
            EXPECT_THROW(runGenerations(), ProgramEnded);
            EXPECT_EQ(fake::titles.size(), static_cast<std::size_t>(n + 1));
            EXPECT_EQ(fake::pollCount, checkPoll(n + 1));
            break;
        }
    }
}

// "c" ends the episode at the first poll and "q" comes at the second: the
// episode ends, and the kept "q" ends the program at the first exit check of
// the next episode; the kept key also cuts a long pause short.
TEST_F(RunLoopTest, AKeyKeptFromTheLoopsPollsOutlivesTheEpisodeAndEndsALongPause)
{
    prepareEpisode(0, 320, 240, 5, 5, 0);
    fake::scheduleKeyAtPoll(firstPoll(3), "c");
    fake::scheduleKeyAtPoll(secondPoll(3), "q");
    EXPECT_NO_THROW(runGenerations());
    ASSERT_EQ(keptKey, "q");
    SetUp();  // a fresh fake desktop for the next episode; the kept key stays
    keptKey = "q";
    prepareEpisode(0, 320, 240, 5, 5, 400);
    EXPECT_THROW(runGenerations(), ProgramEnded);
    EXPECT_EQ(fake::titles.size(), static_cast<std::size_t>(1));
    EXPECT_TRUE(fake::sleeps.empty());  // the pause ended before its first step
}

TEST_F(RunLoopTest, AKeyPressedDuringThePauseIsReadByTheExitCheckRightAfterIt)
{
    for (const std::string key : {"c", "q"}) {
        SCOPED_TRACE(key);
        SetUp();
        prepareEpisode(0, 320, 240, 5, 5, 40);
        const double start = fake::clockSeconds;
        fake::scheduleKeyAtTime(start + 5 * 0.040 + 0.010, key);  // in the pause of generation 6
        EXPECT_THROW(runGenerations(), ProgramEnded);
        EXPECT_EQ(fake::titles.size(), 6u);
        EXPECT_EQ(fake::sleeps, std::vector<std::int32_t>(6, 40));
    }
}

TEST_F(RunLoopTest, TheEpisodeEndsTheProgramWhenTheMouseMovesOrAButtonIsHeld)
{
    struct Case {
        MouseState mouse;
        bool ends;
    };
    const Case cases[] = {
        {{30, 30, 0}, false}, {{31, 0, 0}, true}, {{0, 31, 0}, true}, {{0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mouse.x) + ", " + std::to_string(c.mouse.y) + ", buttons " +
                     std::to_string(c.mouse.buttons));
        SetUp();
        prepareEpisode(0, 320, 240, 5, 5, 0);
        fake::mouse = c.mouse;
        if (c.ends) {
            EXPECT_THROW(runGenerations(), ProgramEnded);
            EXPECT_EQ(fake::titles.size(), 1u);
        } else {
            fake::scheduleKeyAtPoll(firstPoll(3), "c");
            EXPECT_NO_THROW(runGenerations());
            EXPECT_EQ(fake::titles.size(), 3u);
        }
    }
    SetUp();
    prepareEpisode(0, 320, 240, 5, 5, 0);
    fake::mouseReadFails = true;
    EXPECT_THROW(runGenerations(), ProgramEnded);
    EXPECT_EQ(fake::titles.size(), 1u);
}

// ---------------------------------------------------------------- the pause

TEST_F(RunLoopTest, ThePauseSleepsOnceBelow100AndIn50MillisecondStepsFrom100On)
{
    struct Case {
        std::int16_t delay;
        int steps;  // sleeps of 50 ms
        int rest;   // then one sleep of this, if not 0
    };
    const Case cases[] = {
        {-11, 0, 0}, {-1, 0, 0},  {0, 0, 0},    {1, 0, 1},     {40, 0, 40},      {99, 0, 99},
        {100, 1, 50}, {101, 2, 1}, {150, 2, 50}, {230, 4, 30}, {32767, 655, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("frameDelayMs " + std::to_string(c.delay));
        fake::reset();
        pauseAfterGeneration(c.delay);
        std::vector<std::int32_t> expected(static_cast<std::size_t>(c.steps), 50);
        if (c.rest != 0) {
            expected.push_back(c.rest);
        }
        EXPECT_EQ(fake::sleeps, expected);
    }
}

TEST_F(RunLoopTest, AKeyEndsAPauseOf100OrMoreEarlyAndStaysWaiting)
{
    struct Case {
        std::int16_t delay;
        double keyAfterSeconds;  // when the key arrives, from the start of the pause
        std::vector<std::int32_t> sleeps;
    };
    const Case cases[] = {
        {230, 0.0, {}},                       // already waiting
        {230, 0.025, {50}},                   // during the first step
        {230, 0.12, {50, 50, 50}},            // during the third
        {230, 0.175, {50, 50, 50, 50, 30}},   // the last 30 ms are slept without a test
        {100, 0.025, {50, 50}},               // 50 ms left: no test
        {99, 0.0, {99}},                      // below 100 no key is looked at
        {40, 0.0, {40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("frameDelayMs " + std::to_string(c.delay) + ", key after " +
                     std::to_string(c.keyAfterSeconds) + " s");
        fake::reset();
        fake::scheduleKeyAtTime(fake::clockSeconds + c.keyAfterSeconds, "k");
        pauseAfterGeneration(c.delay);
        EXPECT_EQ(fake::sleeps, c.sleeps);
        EXPECT_EQ(pollKey(), "k");  // still waiting
    }
}

// ---------------------------------------------------------------- the episode sequence

TEST_F(RunLoopTest, RunEpisodesReturnsAReasonWhenAnEpisodeCannotBeSetUp)
{
    enum class Fault { SizeQuery, Open, NoWholeCell };
    for (const Fault fault : {Fault::SizeQuery, Fault::Open, Fault::NoWholeCell}) {
        SCOPED_TRACE(static_cast<int>(fault));
        SetUp();
        liveColours.fill(0);
        fake::sizeQueryFails = fault == Fault::SizeQuery;
        fake::openFails = fault == Fault::Open;
        if (fault == Fault::NoWholeCell) {
            fake::displayHeight = 0;
        }
        std::string reason;
        ASSERT_NO_THROW(reason = runEpisodes());
        EXPECT_FALSE(reason.empty());
        if (fault != Fault::NoWholeCell) {
            EXPECT_NE(reason.find(facilityError()), std::string::npos) << reason;
        }
        EXPECT_EQ(liveColours[1], 4);  // the colour table came first
        ASSERT_GE(fake::calls.size(), 2u);
        EXPECT_EQ(fake::calls[0], "clearConsole");
        EXPECT_EQ(fake::calls[1], "queryScreenSize");
        EXPECT_EQ(windowsOpened(), fault == Fault::Open ? 1 : 0);
        EXPECT_TRUE(fake::titles.empty());
    }
}

TEST_F(RunLoopTest, ADisplayNarrowerThanTheDrawnCellSizeIsRefused)
{
    // 4 pixels wide: a whole cell for cell sizes 1 to 4, none for 5
    bool refused = false;
    bool ran = false;
    for (double s = 3000.5; !(refused && ran); s += 1.0) {
        ASSERT_LT(s, 3200.0) << "no cell size 5 drawn, or only 5";
        SetUp();
        fake::displayWidth = 4;
        fake::displayHeight = 60;
        fake::clockSeconds = s;
        fake::scheduleKeyAtPoll(1, "q");
        try {
            const std::string reason = runEpisodes();
            EXPECT_EQ(episodeParams.cellSize, 5);
            EXPECT_FALSE(reason.empty());
            EXPECT_EQ(windowsOpened(), 0);
            refused = true;
        } catch (const ProgramEnded&) {
            EXPECT_LT(episodeParams.cellSize, 5);
            EXPECT_EQ(fake::titles, std::vector<std::string>{title(1)});
            ran = true;
        }
    }
}

TEST_F(RunLoopTest, EpisodesFollowEachOtherUntilAKeyEndsTheProgram)
{
    fake::displayWidth = 320;
    fake::displayHeight = 240;
    fake::scheduleKeyAtPoll(firstPoll(1), "c");  // ends the first episode after generation 1
    fake::scheduleKeyAtPoll(4, "x");             // waiting at the second episode's first check
    EXPECT_THROW(runEpisodes(), ProgramEnded);

    EXPECT_EQ(fake::calls.front(), "clearConsole");
    EXPECT_EQ(std::count(fake::calls.begin(), fake::calls.end(), "queryScreenSize"), 2);
    EXPECT_EQ(windowsOpened(), 2);
    EXPECT_EQ(fake::titles, (std::vector<std::string>{title(1), title(1)}));
    EXPECT_EQ(fake::calls.back(), "endProgram");
}

// ---------------------------------------------------------------- a guest in a host's window

std::vector<std::string> windowsOpenedBySize()
{
    std::vector<std::string> opened;
    for (const std::string& call : fake::calls) {
        if (call.rfind("openScreen ", 0) == 0) {
            opened.push_back(call.substr(11));
        }
    }
    return opened;
}

// A clock reading within a second whose reseed draws cell size 5.
double secondsForCellSizeFive()
{
    for (std::int64_t s = 3000;; ++s) {
        fake::clockSeconds = static_cast<double>(s) + 0.05;
        reseedFromClock();
        if (1 + static_cast<std::int64_t>(5.0 * drawRandom()) == 5) {
            return fake::clockSeconds;
        }
    }
}

TEST_F(RunLoopTest, AGuestWaitsOutAWindowTooSmallForACellAndStartsWhenOneFits)
{
    for (const std::int64_t edge : {1, 3}) {
        SCOPED_TRACE(edge);
        SetUp();
        chooseWindowHost(WindowHost::Foreign, 0x400001);
        fake::displayWidth = edge;
        fake::displayHeight = edge;
        const double start = secondsForCellSizeFive();
        fake::scheduleHostSize(start + 0.6, 300, 240);  // a whole number of cells of every size
        fake::scheduleKeyAtTime(start + 0.8, "x");
        EXPECT_THROW(runEpisodes(), ProgramEnded);

        // Nothing opened or drawn while the window was too small, and the
        // pauses were the wait's own until it had grown.
        EXPECT_EQ(windowsOpenedBySize(), std::vector<std::string>{"300x240"});
        ASSERT_GE(fake::sleeps.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(fake::sleeps[i], smallWindowWaitMs);
        }
        EXPECT_FALSE(fake::titles.empty());
    }
}

TEST_F(RunLoopTest, AGuestWaitingForRoomEndsOnItsEndAndStandaloneRefuses)
{
    chooseWindowHost(WindowHost::Foreign, 0x400001);
    fake::displayWidth = 1;
    fake::displayHeight = 1;
    fake::scheduleKeyAtTime(fake::clockSeconds + 0.3, "x");  // a signal, or the window gone
    EXPECT_THROW(runEpisodes(), ProgramEnded);
    EXPECT_EQ(windowsOpened(), 0);
    EXPECT_LE(fake::sleeps.size(), 7u);

    SetUp();
    fake::displayWidth = 1;
    fake::displayHeight = 1;
    std::string reason;
    ASSERT_NO_THROW(reason = runEpisodes());
    EXPECT_NE(reason.find("smaller than one cell"), std::string::npos) << reason;
    EXPECT_TRUE(fake::sleeps.empty());
}

TEST_F(RunLoopTest, AHostResizeBeforeTheWindowOpensLeadsToAnEpisodeAtTheNewSize)
{
    chooseWindowHost(WindowHost::Foreign, 0x400001);
    fake::displayWidth = 120;
    fake::displayHeight = 60;
    fake::resizeOnOpen = true;  // between the size query and the window
    fake::resizedWidth = 600;
    fake::resizedHeight = 480;
    fake::scheduleKeyAtPoll(checkPoll(2), "x");  // the second episode's first exit check
    EXPECT_THROW(runEpisodes(), ProgramEnded);

    // The first episode, built for 120 x 60, ends after its first generation;
    // the next is built for the size the window has now.
    EXPECT_EQ(windowsOpenedBySize(), (std::vector<std::string>{"120x60", "600x480"}));
    EXPECT_EQ(fake::titles, (std::vector<std::string>{title(1), title(1)}));
    EXPECT_EQ(queriedWidth, 600);
    EXPECT_EQ(queriedHeight, 480);
}

TEST_F(RunLoopTest, AGuestEpisodeRunsOnWhileTheHostKeepsItsSize)
{
    chooseWindowHost(WindowHost::Foreign, 0x400001);
    fake::displayWidth = 121;  // trimmed to whole cells, still the size it was built on
    fake::displayHeight = 61;
    fake::scheduleKeyAtPoll(checkPoll(30), "x");
    EXPECT_THROW(runEpisodes(), ProgramEnded);
    EXPECT_EQ(windowsOpened(), 1);
    EXPECT_EQ(fake::titles.size(), 30u);
}

TEST_F(RunLoopTest, AGuestLeavesTheConsoleAsItIs)
{
    chooseWindowHost(WindowHost::Foreign, 77);
    fake::calls.clear();
    fake::scheduleKeyAtPoll(1, "x");
    EXPECT_THROW(runEpisodes(), ProgramEnded);
    EXPECT_EQ(std::count(fake::calls.begin(), fake::calls.end(), "clearConsole"), 0);
    EXPECT_EQ(fake::calls.front(), "queryScreenSize");
}

}  // namespace
