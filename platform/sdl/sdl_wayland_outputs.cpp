// One process per Wayland output. A Wayland client cannot place one window
// over several outputs, and the episodes are one grid each, so the first
// process covers the first output and starts the program once more for
// every further output (and for every output added while it runs), each
// with its own full-screen window and its own episodes. Each process ends on
// its own input; the first one sees any other end and ends them all.
//
// A process for a further output learns its output from the environment
// variable below (the SDL display index and the first process's id). It
// ends when the first process ends, however that ends (the kernel sends it
// SIGTERM then).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include "platform/process.h"
#include "platform/sdl/sdl_platform.h"

int waylandOutputIndex = 0;
bool outputProcessEnded = false;

namespace {

constexpr const char* outputVariable = "TORUSLIFE_WAYLAND_OUTPUT";

struct OutputProcess {
    pid_t pid;
    int output;  // its SDL display index
};

std::vector<OutputProcess> outputProcesses;  // the processes this (first) process started, while they run
bool firstProcess = true;  // no output was given to this process: it covers output 0 and starts the rest
int outputsCovered = 0;    // outputs 0 .. outputsCovered - 1 have a process (the first process only)
int endedStatus = 0;       // the exit status of the first process of ours that ended, once one has

// Starts the program for the output; false when fork failed.
bool startOutputProcess(int output)
{
    const std::string value = std::to_string(output) + ":" + std::to_string(getpid());
    // Everything the child needs is made before fork: after it, the child
    // only calls what is safe in a forked copy of a threaded process.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind(std::string(outputVariable) + "=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(std::string(outputVariable) + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // The program's own file, so that the process carries its name.
    char path[4096] = "/proc/self/exe";
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
    }
    char* argv[] = {path, nullptr};
    const pid_t pid = fork();
    if (pid == -1) {
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execve(path, argv, envp.data());
        _exit(127);
    }
    outputProcesses.push_back({pid, output});
    return true;
}

}  // namespace

void takeOutputFromEnvironment()
{
    const char* value = std::getenv(outputVariable);
    if (value == nullptr) {
        return;
    }
    firstProcess = false;
    char* end = nullptr;
    const long output = std::strtol(value, &end, 10);
    const long parent = *end == ':' ? std::strtol(end + 1, nullptr, 10) : 0;
    unsetenv(outputVariable);
    if (getppid() != static_cast<pid_t>(parent)) {
        std::_Exit(0);  // the first process has ended already
    }
    waylandOutputIndex = output >= 0 && output < 64 ? static_cast<int>(output) : 0;
}

void watchOutputProcesses()
{
    if (!firstProcess || !waylandWindow || drawingAsGuest()) {
        return;
    }
    // Outputs come and go as the compositor says; the displays SDL lists
    // beyond those covered are new.
    const int outputs = SDL_GetNumVideoDisplays();
    for (; outputsCovered < outputs; ++outputsCovered) {
        if (outputsCovered > 0) {
            startOutputProcess(outputsCovered);
        }
    }
    for (auto it = outputProcesses.begin(); it != outputProcesses.end();) {
        int status = 0;
        if (waitpid(it->pid, &status, WNOHANG) != it->pid) {
            ++it;
            continue;
        }
        it = outputProcesses.erase(it);
        if (!outputProcessEnded) {
            outputProcessEnded = true;
            // A termination signal ends a process as input does; another
            // signal (a crash) is a failure.
            const int signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            const bool endSignal = signalNumber == SIGTERM || signalNumber == SIGINT || signalNumber == SIGHUP;
            endedStatus = WIFEXITED(status) ? WEXITSTATUS(status) : endSignal ? 0 : 1;
        }
    }
}

int outputProcessStatus()
{
    return endedStatus;
}

void endOutputProcesses()
{
    for (const OutputProcess& process : outputProcesses) {
        kill(process.pid, SIGTERM);
    }
    // Each ends at its next key poll, within a generation; one that does
    // not within two seconds is killed.
    for (int waited = 0; !outputProcesses.empty() && waited < 2000; waited += 5) {
        for (auto it = outputProcesses.begin(); it != outputProcesses.end();) {
            int status = 0;
            const pid_t result = waitpid(it->pid, &status, WNOHANG);
            it = result == it->pid || (result == -1 && errno == ECHILD) ? outputProcesses.erase(it) : it + 1;
        }
        if (!outputProcesses.empty()) {
            SDL_Delay(5);
        }
    }
    for (const OutputProcess& process : outputProcesses) {
        kill(process.pid, SIGKILL);
        waitpid(process.pid, nullptr, 0);
    }
    outputProcesses.clear();
}
