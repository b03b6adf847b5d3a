/*
 * A steady clock in seconds, and a sleep that returns at once for zero or negative times.
 */
#include "platform/system_clock.h"

#include <chrono>
#include <thread>

double monotonicSeconds()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void sleepMilliseconds(std::int32_t milliseconds)
{
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}
