// A test-only preload library for the end-to-end tests: loaded into the
// program with LD_PRELOAD, it changes nothing unless asked to through the
// environment.
//
// TORUSLIFE_E2E_SLEEP_CAP_US=N  every pause (nanosleep, clock_nanosleep) is
//     cut to at most N microseconds, so that whole episodes of 8000
//     generations pass in seconds; 0 makes pauses return at once.
// TORUSLIFE_E2E_MAIN_FIFO=PATH  the line "main PID" (the process id in
//     decimal) is written to the named pipe PATH just before the program's
//     main runs, so that a test can time a signal from the moment the
//     program's own code starts. The variable is then taken out of the
//     environment: the program's children (the D-Bus launcher that SDL
//     starts when there is no session bus) inherit the preload too. Any
//     other writer that still has it names its own id, which the test
//     tells apart from the program's.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using NanosleepFn = int (*)(const timespec*, timespec*);
using ClockNanosleepFn = int (*)(clockid_t, int, const timespec*, timespec*);
using MainFn = int (*)(int, char**, char**);
using StartMainFn = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);

MainFn programMain = nullptr;  // the program's own main, called by hookedMain

// A cap in microseconds from text, as nanoseconds; -1 when the text is no
// such number.
long long capNsOf(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    char* end = nullptr;
    const long long us = std::strtoll(text, &end, 10);
    return (*end != '\0' || us < 0 || us > LLONG_MAX / 1000) ? -1 : us * 1000;
}

// The cap in nanoseconds, or -1 when pauses are left alone.
long long sleepCapNs()
{
    static const long long cap = capNsOf(std::getenv("TORUSLIFE_E2E_SLEEP_CAP_US"));
    return cap;
}

long long nanosecondsOf(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

timespec timespecOf(long long ns)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

// The relative pause to take instead of one of `requested` nanoseconds.
long long cappedNs(long long requested)
{
    const long long cap = sleepCapNs();
    return (cap >= 0 && requested > cap) ? cap : requested;
}

int hookedMain(int argc, char** argv, char** envp)
{
    const char* fifo = std::getenv("TORUSLIFE_E2E_MAIN_FIFO");
    if (fifo != nullptr && *fifo != '\0') {
        const int fd = open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd != -1) {
            // One write of less than PIPE_BUF bytes: lines from several
            // writers never mix.
            char line[32];
            const int length = std::snprintf(line, sizeof line, "main %ld\n", static_cast<long>(getpid()));
            if (length > 0 && length < static_cast<int>(sizeof line)) {
                (void)!write(fd, line, static_cast<size_t>(length));
            }
            close(fd);
        }
        unsetenv("TORUSLIFE_E2E_MAIN_FIFO");
    }
    return programMain(argc, argv, envp);
}

}  // namespace

extern "C" int nanosleep(const timespec* requested, timespec* remaining)
{
    static const auto realNanosleep = reinterpret_cast<NanosleepFn>(dlsym(RTLD_NEXT, "nanosleep"));
    if (sleepCapNs() < 0 || requested == nullptr || requested->tv_nsec < 0 || requested->tv_nsec >= 1000000000L) {
        return realNanosleep(requested, remaining);
    }
    const long long ns = cappedNs(nanosecondsOf(*requested));
    if (ns == 0) {
        if (remaining != nullptr) {
            *remaining = timespec{};
        }
        return 0;
    }
    const timespec shorter = timespecOf(ns);
    return realNanosleep(&shorter, remaining);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* requested, timespec* remaining)
{
    static const auto realClockNanosleep =
        reinterpret_cast<ClockNanosleepFn>(dlsym(RTLD_NEXT, "clock_nanosleep"));
    if (sleepCapNs() < 0 || requested == nullptr || requested->tv_nsec < 0 || requested->tv_nsec >= 1000000000L) {
        return realClockNanosleep(clock, flags, requested, remaining);
    }
    long long ns = nanosecondsOf(*requested);
    if ((flags & TIMER_ABSTIME) != 0) {
        timespec now{};
        if (clock_gettime(clock, &now) != 0) {
            return realClockNanosleep(clock, flags, requested, remaining);
        }
        ns -= nanosecondsOf(now);
        if (ns <= 0) {
            return 0;
        }
    }
    ns = cappedNs(ns);
    if (ns == 0) {
        if (remaining != nullptr) {
            *remaining = timespec{};
        }
        return 0;
    }
    const timespec shorter = timespecOf(ns);
    return realClockNanosleep(clock, 0, &shorter, remaining);
}

// The C library's start calls this with the program's main; the hook puts
// its own in between.
extern "C" int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*rtldFini)(), void* stackEnd)
{
    const auto realStartMain = reinterpret_cast<StartMainFn>(dlsym(RTLD_NEXT, "__libc_start_main"));
    programMain = main;
    return realStartMain(hookedMain, argc, argv, init, fini, rtldFini, stackEnd);
}
