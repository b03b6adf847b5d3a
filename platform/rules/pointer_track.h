// The pointer position our own window reads on Wayland and under Xwayland,
// where the compositor says where the pointer is only while it is over the
// window: a position that moves with the pointer while it moves over the
// window and stands still while it is elsewhere, picking up on its return
// from where it was when it left. Only motion over the window moves it; the
// pointer entering or leaving (from or to another output, or a window that
// appears under a pointer that stands still), the keyboard focus going
// anywhere, and the window being moved under the pointer never do.
#pragma once

#include <cstdint>

struct PointerTrack {
    bool anchored = false;  // the pointer has been over the window since the last read that found it elsewhere
    std::int32_t anchorX = 0;  // the pointer's place on the window minus the position read, while anchored
    std::int32_t anchorY = 0;
    std::int32_t readX = 0;    // the position the last read gave
    std::int32_t readY = 0;
};

struct TrackedPosition {
    std::int32_t x;
    std::int32_t y;
};

// One read. over: the pointer is over the window, at x, y on it (ignored
// when not over). windowMoved: the window is not where it was at the last
// read over it.
TrackedPosition trackPointer(PointerTrack& track, bool over, std::int32_t x, std::int32_t y, bool windowMoved);

// A new window: the next read over it picks up from the last position read.
void forgetPointerPlace(PointerTrack& track);
