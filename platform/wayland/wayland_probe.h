// Asks the compositor in WAYLAND_DISPLAY for its globals on a short
// connection of our own, before SDL's Wayland driver connects.
#pragma once

#include <string>

enum class SeatAnswer {
    Offered,  // the compositor offers a wl_seat
    Missing,  // it answered, and offers none
    Unknown,  // no answer (no socket, an error, a timeout): SDL's own start tells
};

// Whether the compositor offers a seat; with Missing, `error` says so in words.
SeatAnswer probeWaylandSeat(std::string& error);
