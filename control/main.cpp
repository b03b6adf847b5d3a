#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/run_loop.h"
#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/window_facility.h"

int main(int argc, char** argv)
{
    prepareProcess();
    const CommandLine command =
        parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::getenv("XSCREENSAVER_WINDOW"));
    switch (command.action) {
    case CommandAction::Run:
        break;
    case CommandAction::ShowHelp:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandAction::ShowVersion:
        std::fputs(versionText().c_str(), stdout);
        return 0;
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
