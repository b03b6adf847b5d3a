#include "platform/command_line.h"

// Placeholder until the parser lands: no arguments run standalone.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, const char* xscreensaverWindow)
{
    (void)xscreensaverWindow;
    if (!arguments.empty()) {
        return {CommandAction::Misuse, WindowHost::Own, 0, "unknown option " + arguments[0]};
    }
    return {CommandAction::Run, WindowHost::Own, 0, ""};
}

bool parseWindowId(const std::string& text, std::uint64_t& windowId)
{
    (void)text;
    windowId = 0;
    return false;
}

std::string usageText()
{
    return "Usage: toruslife\n";
}

std::string versionText()
{
    return "toruslife\n";
}
