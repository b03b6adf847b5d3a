// The clock and the sleep.
#pragma once

#include <cstdint>

double monotonicSeconds();                          // seconds on CLOCK_MONOTONIC, with sub-second resolution
void sleepMilliseconds(std::int32_t milliseconds);  // sleeps that long; nothing for 0 or below
