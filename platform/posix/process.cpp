#include "platform/process.h"

#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

volatile std::sig_atomic_t terminationSignal = 0;

namespace {

volatile std::sig_atomic_t endAtOnce = 0;  // the handler ends the process itself (endOnSignalAtOnce)
timer_t lastChance{};                      // fires a little after a termination signal (SIGALRM)
bool lastChanceMade = false;               // lastChance exists

// How long the program has, from a termination signal, to end by its own
// way before the process ends anyway.
constexpr long lastChanceNs = 50'000'000;

// The program's own end did not come in time: it is blocked in a call to
// the X server (another client grabs the server, or the server is stopped).
// The X server destroys a closed connection's window and ends its grabs,
// so nothing is left behind.
void onLastChance(int /*signalNumber*/)
{
    _exit(0);
}

void onTerminationSignal(int signalNumber)
{
    const bool first = terminationSignal == 0;
    terminationSignal = signalNumber;
    if (endAtOnce == 0 && first && lastChanceMade) {
        // timer_settime is async-signal-safe.
        itimerspec when{};
        when.it_value.tv_nsec = lastChanceNs;
        timer_settime(lastChance, 0, &when, nullptr);
    }
    if (endAtOnce != 0) {
        // Both calls are async-signal-safe. The signal stays blocked while
        // the handler runs; as it returns, the default action ends the process.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
        raise(signalNumber);
    }
}

// A write to a pipe or socket whose reader has gone fails with EPIPE, to
// be answered as any failed write is, instead of ending the process. A
// handler rather than SIG_IGN, so that the programs we start (SDL's D-Bus
// launcher) do not inherit the signal ignored.
void onBrokenPipe(int /*signalNumber*/) {}

void openOnNullDeviceIfClosed(int descriptor)
{
    if (fcntl(descriptor, F_GETFD) != -1) {
        return;
    }
    // open gives the lowest free descriptor: this one, as the lower ones are open.
    const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != descriptor) {
        dup2(opened, descriptor);
        close(opened);
    }
}

}  // namespace

void prepareProcess()
{
    struct sigaction alarmAction {};
    alarmAction.sa_handler = onLastChance;
    sigemptyset(&alarmAction.sa_mask);
    sigaction(SIGALRM, &alarmAction, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    lastChanceMade = timer_create(CLOCK_MONOTONIC, &event, &lastChance) == 0;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;  // let the X connection's reads carry on
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction inherited {};
        sigaction(signalNumber, nullptr, &inherited);
        if (signalNumber != SIGTERM && inherited.sa_handler == SIG_IGN) {
            continue;  // started with it ignored (nohup, a background job): keep it so
        }
        sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = onBrokenPipe;
    brokenPipe.sa_flags = SA_RESTART;
    sigemptyset(&brokenPipe.sa_mask);
    sigaction(SIGPIPE, &brokenPipe, nullptr);
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        openOnNullDeviceIfClosed(descriptor);
    }
}

void endOnSignalAtOnce()
{
    endAtOnce = 1;
    dieOfTerminationSignal();
}

void dieOfTerminationSignal()
{
    const int signalNumber = terminationSignal;
    if (signalNumber == 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signalNumber);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signalNumber);
}

long openFilesLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return -1;
    }
    return static_cast<long>(limit.rlim_cur);
}

int descriptorsLeft(int atMost)
{
    const long limit = openFilesLimit();
    if (limit < 0) {
        return atMost;
    }
    int left = 0;
    for (long descriptor = 0; descriptor < limit && left < atMost; ++descriptor) {
        if (fcntl(static_cast<int>(descriptor), F_GETFD) == -1) {
            ++left;
        }
    }
    return left;
}

std::string descriptorShortage(int needed)
{
    const int left = descriptorsLeft(needed);
    if (left >= needed) {
        return "";
    }
    return "too few file descriptors left: " + std::to_string(left) + " free below the limit of " +
           std::to_string(openFilesLimit()) + " open files (ulimit -n)";
}
