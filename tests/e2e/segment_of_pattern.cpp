// Holds a System V shared-memory segment of a known pattern, as another
// program of the X server's IPC namespace might: a client of another
// namespace whose own segment has the same id must never see it on screen.
// Usage: toruslife_e2e_segment_of_pattern BYTES VALUE
// Creates the segment (BYTES long, every byte VALUE), prints its id and
// holds it until it is ended by a signal; the segment goes with it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: toruslife_e2e_segment_of_pattern BYTES VALUE\n", stderr);
        return 2;
    }
    const auto bytes = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
    const int value = std::atoi(argv[2]);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0666);
    if (id < 0) {
        std::perror("shmget");
        return 2;
    }
    void* memory = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);  // gone once nobody holds it
    if (memory == reinterpret_cast<void*>(-1)) {
        std::perror("shmat");
        return 2;
    }
    std::memset(memory, value, bytes);
    std::printf("%d\n", id);
    std::fflush(stdout);
    sigset_t none;
    sigemptyset(&none);
    for (;;) {
        sigsuspend(&none);
    }
}
