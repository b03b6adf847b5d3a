// Waits until just after the next whole second of the monotonic clock at
// which the program would draw the given cell size (and, when one is
// named, the given start pattern), and prints that second: an episode's
// cell size is the first draw after the generator is seeded with the
// clock's whole seconds (seedFromSeconds and drawCellSize in
// control/episode_params, the program's own), and its start pattern the
// first draw after the reseed within the same second (startModeForDraw in
// seed/start_patterns). Programs started together right after it run the
// same episode.
// Usage: toruslife_wait_for_cell_size CELL_SIZE [START_MODE]
//   CELL_SIZE 1 to 5; START_MODE 0 two horizontal lines, 1 two vertical
//   lines, 2 the lattice, 3 a single object (not every pair occurs).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "control/episode_params.h"
#include "platform/system_clock.h"
#include "seed/start_patterns.h"

int main(int argc, char** argv)
{
    const int wanted = argc == 2 || argc == 3 ? std::atoi(argv[1]) : 0;
    const int mode = argc == 3 ? std::atoi(argv[2]) : -1;
    if (wanted < 1 || wanted > 5 || (argc == 3 && (mode < 0 || mode > 3))) {
        std::fputs("usage: toruslife_wait_for_cell_size CELL_SIZE (1 to 5) [START_MODE (0 to 3)]\n", stderr);
        return 2;
    }
    const double first = std::floor(monotonicSeconds()) + 1;
    for (double second = first; second < first + 100000; ++second) {
        seedFromSeconds(second);
        if (drawCellSize() != wanted) {
            continue;
        }
        seedFromSeconds(second);  // the start pattern's reseed, within the same second
        if (mode >= 0 && startModeForDraw(drawRandom()) != mode) {
            continue;
        }
        // monotonicSeconds reads CLOCK_MONOTONIC, the clock this waits on.
        const timespec start{static_cast<time_t>(second), 20'000'000};  // 20 ms into it
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &start, nullptr) != 0) {
        }
        std::printf("%.0f\n", second);
        return 0;
    }
    std::fprintf(stderr, "toruslife_wait_for_cell_size: no second draws cell size %d with start pattern %d\n", wanted, mode);
    return 1;
}
