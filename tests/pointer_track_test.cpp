// The pointer position of a window on Wayland and Xwayland: only motion over
// the window moves it, so that entering, leaving, a window appearing under
// the pointer or being moved under it never reads as the user's motion.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rules/pointer_track.h"

namespace {

struct Read {
    bool over;
    std::int32_t x;
    std::int32_t y;
    bool windowMoved;
    std::int32_t wantX;  // the position the read gives
    std::int32_t wantY;
};

struct Case {
    const char* name;
    std::vector<Read> reads;
};

class PointerTrackReads : public testing::TestWithParam<Case> {};

TEST_P(PointerTrackReads, GiveThePositionOfMotionOverTheWindowOnly)
{
    PointerTrack track;
    int index = 0;
    for (const Read& read : GetParam().reads) {
        const TrackedPosition got = trackPointer(track, read.over, read.x, read.y, read.windowMoved);
        EXPECT_EQ(got.x, read.wantX) << "read " << index;
        EXPECT_EQ(got.y, read.wantY) << "read " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PointerTrack, PointerTrackReads,
    testing::Values(
        // The pointer elsewhere at the start (another output): the start stands.
        Case{"ElsewhereStandsStill", {{false, 0, 0, false, 0, 0}, {false, 700, 300, false, 0, 0}}},
        // Entering anywhere is no motion; motion over the window is, to the pixel.
        Case{"EnteringIsNoMotion",
             {{false, 0, 0, false, 0, 0}, {true, 900, 500, false, 0, 0}, {true, 931, 500, false, 31, 0},
              {true, 931, 470, false, 31, -30}}},
        // Leaving keeps the position; coming back elsewhere picks up from it.
        Case{"LeavingAndComingBackElsewhere",
             {{true, 100, 100, false, 0, 0}, {true, 110, 100, false, 10, 0}, {false, 0, 0, false, 10, 0},
              {true, 800, 20, false, 10, 0}, {true, 820, 25, false, 30, 5}}},
        // The window manager moves the window under a pointer that stands still.
        Case{"WindowMovedUnderThePointer",
             {{true, 960, 540, false, 0, 0}, {true, 960, 577, true, 0, 0}, {true, 960, 607, false, 0, 30},
              {true, 960, 608, false, 0, 31}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(PointerTrack, ANewWindowPicksUpFromTheLastPosition)
{
    PointerTrack track;
    trackPointer(track, true, 10, 10, false);
    trackPointer(track, true, 30, 10, false);
    forgetPointerPlace(track);
    // The new window's first read is where the pointer happens to be on it.
    const TrackedPosition first = trackPointer(track, true, 500, 400, false);
    EXPECT_EQ(first.x, 20);
    EXPECT_EQ(first.y, 0);
    const TrackedPosition moved = trackPointer(track, true, 531, 400, false);
    EXPECT_EQ(moved.x, 51);
    EXPECT_EQ(moved.y, 0);
}

}  // namespace
