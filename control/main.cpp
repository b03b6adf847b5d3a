/*
 * Turns the command line and the XSCREENSAVER_WINDOW variable into one action, and that action's
 * outcome into the exit status. Run alone leaves the switch and goes on to the episodes; the other
 * actions return from inside it, with 2 kept for misuse. The window host is chosen before the
 * episodes start, and the facility is closed once they have given up.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/run_loop.h"
#include "control/command_line.h"
#include "control/idle_mode.h"
#include "platform/process.h"
#include "platform/window_facility.h"

namespace {

// Writes the text on standard output; a text that did not all get there (a
// full disk, a closed pipe) is a failure, told in one line with status 1.
int printText(const std::string& text)
{
    // A failed write need not set errno; cleared here, a 0 afterwards means no cause is known, and
    // the message says "write error".
    errno = 0;
    // The flush belongs to the test: buffered text can be accepted by fputs and still fail on its
    // way out.
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    if (written) {
        return 0;
    }
    const int error = errno;
    std::fprintf(stderr, "toruslife: cannot write to standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    prepareProcess();
    const CommandLine command =
        parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::getenv("XSCREENSAVER_WINDOW"));
    switch (command.action) {
    case CommandAction::Run:
        break;
    case CommandAction::Idle:
        return runIdleMode(command.idleSeconds, argv[0]);
    case CommandAction::ShowHelp:
        return printText(usageText());
    case CommandAction::ShowVersion:
        return printText(versionText());
    case CommandAction::BadWindowId:
        std::fprintf(stderr, "toruslife: %s\n", command.message.c_str());
        return 1;
    case CommandAction::Misuse:
        std::fprintf(stderr, "toruslife: %s (see toruslife --help)\n", command.message.c_str());
        return 2;
    }
    chooseWindowHost(command.host, command.windowId);
    const std::string failure = runEpisodes();
    closeFacility();
    std::fprintf(stderr, "toruslife: %s\n", failure.c_str());
    return 1;
}
