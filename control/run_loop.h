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

// The change pass's report: has the cell painted live or dead.
void reportChangedCell(std::int16_t row, std::int16_t column, bool live);

// Ends the program on a waiting key (or a kept one), a held button, a failed
// mouse read or a movement of 31 pixels or more from the start position;
// otherwise returns.
void checkUserExit();

// The pause after a generation: none at 0 or below, one sleep below 100 ms,
// and from 100 ms on steps of 50 ms that end early when a key is waiting.
void pauseAfterGeneration(std::int16_t frameDelayMs);

// Runs one episode from its start pattern to its last generation, or until
// "c" at the first or "C" at the second key poll after the exit check, or
// until a host's window that the episodes draw into changes its size. Any
// other key those two polls take is kept, and ends the program at the next
// exit check, as a key waiting there does.
void runGenerations();

// Runs episodes for ever; the program ends inside checkUserExit. Returns
// only when an episode cannot be set up, with the reason, for an error exit.
std::string runEpisodes();
