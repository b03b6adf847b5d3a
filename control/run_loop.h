// The run loop: episodes one after another, the generation steps of an
// episode in their fixed order, and the checks that end an episode or the
// program.
#pragma once

#include <cstdint>
#include <string>

extern std::int64_t generation;  // the episode's generation, 1..8000
extern std::int64_t colourSlot;  // (generation mod colourCycle) + 1: the live colour of this generation
extern std::string keptKey;      // a key the loop's own polls took without ending the episode; "" when none

inline constexpr std::int64_t lastGeneration = 8000;
inline constexpr const char* titlePrefix = "CONWAYs Spiel des Lebens / Gen=";

// Objects come on schedule, except that a lattice start holds them back
// until generation exceeds 7400 div cellSize.
bool injectionAllowed(std::int64_t startMode, std::int64_t generation, std::int16_t cellSize);

// Ends the program on a waiting key (or a kept one), a held button, a failed
// mouse read, a movement of 31 pixels or more from the start position, or
// the focus given to another window by the user; otherwise returns. The
// focus or the pointer that went elsewhere by itself ends nothing. A close request, a termination signal and the end of a
// host's window arrive as a waiting key (see pollKey).
void checkUserExit();

// The pause after a generation: none at 0 or below, one sleep below 100 ms,
// and from 100 ms on steps of 50 ms that end early when a key is waiting.
// A picture waiting for the display's refresh goes out when the refresh
// comes within the pause, the sleep split there.
void pauseAfterGeneration(std::int16_t frameDelayMs);

// Runs one episode from its start pattern to its last generation, or until
// "c" at the first or "C" at the second key poll after the exit check, or
// until a host's window that the episodes draw into changes its size. Any
// other key those two polls take is kept, and ends the program at the next
// exit check, as a key waiting there does.
void runGenerations();

// A host may pass its window through sizes too small for one cell (a
// preview being laid out, a resize in steps). The guest then draws nothing
// and asks again after this pause, until a cell fits; a termination signal
// or the window's end still ends it.
inline constexpr std::int32_t smallWindowWaitMs = 50;

// One such pause, and the program's end when a key poll gives it.
void waitForRoomForACell();

// Runs episodes for ever; the program ends inside checkUserExit. Clears the
// console first when it runs in a window of its own (a guest leaves its
// host's terminal as it is). Returns only when an episode cannot be set up,
// with the reason, for an error exit; a host's window too small for a cell
// is waited out instead.
std::string runEpisodes();
