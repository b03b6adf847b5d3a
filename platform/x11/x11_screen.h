// The X screen our own window covers: the size of its root window (every
// monitor of the screen), whether it grows while the program runs (a
// monitor added, RandR giving the root window a new size), and whether the
// server is Xwayland. The screen is the one DISPLAY names (":0.1" is
// screen 1), on a connection of our own that stays open to watch its root
// window; event masks are per client, so it takes nothing from anyone.
#pragma once

#include <cstdint>
#include <string>

extern bool xwaylandServer;  // the X server is Xwayland (learnt at the first size query)

// The number of the screen DISPLAY names (0 when there is no display).
int displayScreenNumber();

// The root window's size; false, with the reason in `error`, when there is
// no X display to ask.
bool queryRootSize(std::int32_t& width, std::int32_t& height, std::string& error);

// Takes the watching connection's events without waiting: true when the
// root window is now larger in either direction than at the last query or
// growth reported, with its new size.
bool rootWindowGrew(std::int32_t& width, std::int32_t& height);
