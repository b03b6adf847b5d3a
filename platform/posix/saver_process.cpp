/*
 * Keeps one saver child for the idle daemon, as a pid held from fork to reap. Blocking SIGCHLD and
 * the termination signals turns them into reads on a descriptor; a read that reports an ended
 * child leaves it to the reap call to learn its status and clear the pid. openSignalDescriptor has
 * to come before the first start, because the child gets back the mask saved there. The session
 * lock stands apart from this and lives as long as its descriptor.
 */
#include "platform/posix/saver_process.h"

#include "platform/process.h"
#include "platform/rules/quoting.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

pid_t saverPid = 0;       // the running saver, 0 when none
sigset_t originalMask;    // the mask before openSignalDescriptor, for the saver

bool inheritedIgnored(int signalNumber)
{
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

}  // namespace

int openSignalDescriptor()
{
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    // Linux queues a blocked signal even when its action is to ignore it, so blocking an ignored
    // SIGHUP would make a daemon under nohup read it and end.
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        if (!inheritedIgnored(signalNumber)) {
            sigaddset(&wanted, signalNumber);
        }
    }
    sigprocmask(SIG_BLOCK, &wanted, &originalMask);
    const int descriptor = signalfd(-1, &wanted, SFD_CLOEXEC | SFD_NONBLOCK);
    if (descriptor != -1 && terminationSignal != 0) {
        raise(terminationSignal);  // pending now, so the descriptor reads it
    }
    return descriptor;
}

void readSignals(int descriptor, bool& terminate, bool& childEnded)
{
    signalfd_siginfo info{};
    // Empties the descriptor, which is non-blocking, until a read falls short. The flags are only
    // ever set here, so the caller clears them first.
    while (read(descriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD) {
            childEnded = true;
        } else {
            terminate = true;
        }
    }
}

bool startSaverProcess(const char* programName, std::string& why)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == -1) {
        why = std::string("cannot start the screen saver: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // The program starts afresh: its handlers (exec resets them), its
        // mask, its own idea of a host window.
        sigprocmask(SIG_SETMASK, &originalMask, nullptr);
        unsetenv("XSCREENSAVER_WINDOW");
        // A daemon killed outright does not leave its saver behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl; one that died since the
        // fork shows as a changed parent pid.
        if (getppid() != parent) {
            _exit(0);
        }
        // The saver would clear a terminal that the daemon was started from.
        if (isatty(STDOUT_FILENO) == 1) {
            const int null = open("/dev/null", O_WRONLY);
            if (null != -1) {
                dup2(null, STDOUT_FILENO);
                close(null);
            }
        }
        char* const arguments[] = {const_cast<char*>(programName), nullptr};
        execv("/proc/self/exe", arguments);
        std::fprintf(stderr, "toruslife: cannot start the screen saver: %s\n", std::strerror(errno));
        // _exit leaves the stdio buffers copied from the daemon unflushed; status 127 makes the
        // reap report failure.
        _exit(127);
    }
    saverPid = pid;
    return true;
}

bool saverProcessRuns()
{
    return saverPid != 0;
}

void endSaverProcess()
{
    // A pid of 0 would send the signal to the whole process group.
    if (saverPid != 0) {
        kill(saverPid, SIGTERM);
    }
}

bool reapSaverProcess(bool& succeeded)
{
    if (saverPid == 0) {
        return false;
    }
    int status = 0;
    if (waitpid(saverPid, &status, WNOHANG) == saverPid) {
        saverPid = 0;
        succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return true;
    }
    return false;
}

void endSaverProcessNow()
{
    if (saverPid == 0) {
        return;
    }
    kill(saverPid, SIGTERM);
    for (int tenth = 0; tenth < 20; ++tenth) {
        bool succeeded = false;
        if (reapSaverProcess(succeeded)) {
            return;
        }
        const timespec pause{0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // SIGKILL cannot be caught or ignored, so the wait below may block.
    kill(saverPid, SIGKILL);
    waitpid(saverPid, nullptr, 0);
    saverPid = 0;
}

std::string lockSession()
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    std::string session = (wayland != nullptr && *wayland != '\0') ? wayland : (x11 != nullptr ? x11 : "");
    // The display's name as a file name: letters, digits and . _ - stay.
    std::string name = "toruslife-idle-";
    for (const char c : session) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        name += plain ? c : '_';
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = (runtime != nullptr && *runtime == '/') ? runtime : "/tmp";
    // In the shared /tmp the user id keeps users apart: display :0 and user 1000 give
    // /tmp/toruslife-idle-_0-1000.lock.
    if (folder == "/tmp") {
        name += "-" + std::to_string(getuid());
    }
    const std::string path = folder + "/" + name + ".lock";
    // Close on exec matters here: a saver that inherited the descriptor would keep the flock after
    // the daemon has ended.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor == -1) {
        return "cannot open the lock '" + quotedForMessage(path) + "': " + std::strerror(errno);
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) == -1) {
        // close may change errno, so it is kept for the test and the message.
        const int error = errno;
        close(descriptor);
        if (error == EWOULDBLOCK) {
            return "toruslife --idle already runs in this session (it holds '" + quotedForMessage(path) + "')";
        }
        return "cannot lock '" + quotedForMessage(path) + "': " + std::strerror(error);
    }
    return "";  // the descriptor stays open, and the lock with it, until the process ends
}
