// Waits until just after the next whole second of the monotonic clock at
// which the program would draw the given cell size, and prints that second:
// an episode's cell size is the first draw after the generator is seeded
// with the clock's whole seconds (seedFromSeconds and drawCellSize in
// control/episode_params, the program's own). Programs started together
// right after it run the same episode.
// Usage: toruslife_wait_for_cell_size CELL_SIZE   (1 to 5)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "control/episode_params.h"
#include "platform/system_clock.h"

int main(int argc, char** argv)
{
    const int wanted = argc == 2 ? std::atoi(argv[1]) : 0;
    if (wanted < 1 || wanted > 5) {
        std::fputs("usage: toruslife_wait_for_cell_size CELL_SIZE (1 to 5)\n", stderr);
        return 2;
    }
    for (double second = std::floor(monotonicSeconds()) + 1;; ++second) {
        seedFromSeconds(second);
        if (drawCellSize() == wanted) {
            // monotonicSeconds reads CLOCK_MONOTONIC, the clock this waits on.
            const timespec start{static_cast<time_t>(second), 20'000'000};  // 20 ms into it
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &start, nullptr) != 0) {
            }
            std::printf("%.0f\n", second);
            return 0;
        }
    }
}
