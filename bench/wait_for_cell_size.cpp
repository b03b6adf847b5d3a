// Waits until just after the next whole second of the monotonic clock at
// which the program would draw the given cell size, and prints that second:
// an episode's cell size is floor(5 r) + 1 for the first draw r of the
// generator seeded with the clock's whole seconds (control/episode_params).
// Programs started together right after it run the same episode.
// Usage: toruslife_wait_for_cell_size CELL_SIZE   (1 to 5)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

int main(int argc, char** argv)
{
    const int wanted = argc == 2 ? std::atoi(argv[1]) : 0;
    if (wanted < 1 || wanted > 5) {
        std::fputs("usage: toruslife_wait_for_cell_size CELL_SIZE (1 to 5)\n", stderr);
        return 2;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    for (auto second = static_cast<std::uint64_t>(now.tv_sec) + 1;; ++second) {
        std::mt19937 generator(static_cast<std::uint32_t>(second));
        const double draw = static_cast<double>(static_cast<std::uint32_t>(generator())) / 4294967296.0;
        if (1 + static_cast<int>(std::floor(5.0 * draw)) == wanted) {
            const timespec start{static_cast<time_t>(second), 20'000'000};  // 20 ms into it
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &start, nullptr) != 0) {
            }
            std::printf("%llu\n", static_cast<unsigned long long>(second));
            return 0;
        }
    }
}
