// The screen set-up of every episode: a fresh borderless window at the
// desktop's top-left corner (for a guest, the host's window as it is),
// cleared to black, with the pointer parked and hidden and its position
// recorded as the mouse start position (a guest leaves the pointer alone).
#pragma once

#include <cstdint>

extern std::int64_t mouseStartX;  // mouse start position in window pixels, measured from by the exit check
extern std::int64_t mouseStartY;

// How long the set-up waits for the new window to be active and under the
// pointer before it reads the mouse.
inline constexpr std::int32_t windowActivationTimeoutMs = 1000;

bool setUpScreen();  // the window, cleared, pointer parked; false when it cannot open (facilityError says why)
