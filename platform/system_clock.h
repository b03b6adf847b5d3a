// The clock and the sleep.
#pragma once

#include <cstdint>

// Seconds on the monotonic clock (CLOCK_MONOTONIC), with sub-second resolution.
double monotonicSeconds();

// Sleeps the given number of milliseconds; nothing for 0 or below.
void sleepMilliseconds(std::int32_t milliseconds);
