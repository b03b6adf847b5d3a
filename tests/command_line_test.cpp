#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

struct CommandCase {
    std::vector<std::string> arguments;
    const char* xscreensaverWindow;  // nullptr: not set
    CommandAction action;
    WindowHost host;
    std::uint64_t windowId;
    const char* messagePart;  // for BadWindowId and Misuse: what the message must name
};

constexpr auto Runs = CommandAction::Run;
constexpr auto Help = CommandAction::ShowHelp;
constexpr auto Version = CommandAction::ShowVersion;
constexpr auto BadId = CommandAction::BadWindowId;
constexpr auto Misuse = CommandAction::Misuse;
constexpr auto Own = WindowHost::Own;
constexpr auto Foreign = WindowHost::Foreign;
constexpr auto Root = WindowHost::Root;

std::string describe(const CommandCase& c)
{
    std::string text = "arguments:";
    for (const std::string& argument : c.arguments) {
        text += " [" + argument + "]";
    }
    text += c.xscreensaverWindow ? std::string(" XSCREENSAVER_WINDOW=[") + c.xscreensaverWindow + "]"
                                 : std::string(" XSCREENSAVER_WINDOW unset");
    return text;
}

}  // namespace

TEST(CommandLine, ChoosesTheActionAndTheWindow)
{
    const std::vector<CommandCase> cases = {
        // Standalone: nothing given, or an empty variable.
        {{}, nullptr, Runs, Own, 0, ""},
        {{}, "", Runs, Own, 0, ""},
        // The host's variable, as it writes it (0x%lX) and in decimal.
        {{}, "0x2A0000B", Runs, Foreign, 0x2A0000B, ""},
        {{}, "0x2a0000b", Runs, Foreign, 0x2A0000B, ""},
        {{}, "44040203", Runs, Foreign, 44040203, ""},
        // --root: the host's window when the variable names one, else the root window.
        {{"--root"}, nullptr, Runs, Root, 0, ""},
        {{"--root"}, "", Runs, Root, 0, ""},
        {{"--root"}, "0x400001", Runs, Foreign, 0x400001, ""},
        {{"-root", "--root"}, "123", Runs, Foreign, 123, ""},
        // --window-id, both spellings; it wins over the variable and --root, the last one counts.
        {{"--window-id", "0x1e00007"}, nullptr, Runs, Foreign, 0x1E00007, ""},
        {{"--window-id=31457287"}, nullptr, Runs, Foreign, 31457287, ""},
        {{"-window-id", "0X10"}, "0x400001", Runs, Foreign, 16, ""},
        {{"--root", "--window-id", "77"}, "0x400001", Runs, Foreign, 77, ""},
        {{"--window-id", "5", "--window-id=6"}, nullptr, Runs, Foreign, 6, ""},
        {{"--window-id", "0x99"}, "junk", Runs, Foreign, 0x99, ""},
        // --help and --version act at once, whatever follows.
        {{"--help"}, nullptr, Help, Own, 0, ""},
        {{"-h", "--bogus"}, "junk", Help, Own, 0, ""},
        {{"--version"}, nullptr, Version, Own, 0, ""},
        {{"--root", "--version", "stray"}, nullptr, Version, Own, 0, ""},
        // Malformed ids, from the option or the variable.
        {{}, "0x", BadId, Own, 0, "'0x' in XSCREENSAVER_WINDOW"},
        {{}, " 0x10", BadId, Own, 0, "' 0x10' in XSCREENSAVER_WINDOW"},
        {{"--root"}, "0x12G", BadId, Own, 0, "'0x12G' in XSCREENSAVER_WINDOW"},
        {{"--window-id", "12abc"}, nullptr, BadId, Own, 0, "'12abc' given to --window-id"},
        {{"--window-id="}, nullptr, BadId, Own, 0, "'' given to --window-id"},
        {{"--window-id", "0"}, nullptr, BadId, Own, 0, "'0'"},
        {{"--window-id", "0x100000000"}, nullptr, BadId, Own, 0, "'0x100000000'"},
        {{"--window-id", "4294967296"}, nullptr, BadId, Own, 0, "'4294967296'"},
        {{"--window-id", "1", "--window-id", "x"}, nullptr, BadId, Own, 0, "'x'"},
        // Misuse: unknown options, stray arguments, a missing value.
        {{"--bogus"}, nullptr, Misuse, Own, 0, "unknown option '--bogus'"},
        {{"--root=1"}, nullptr, Misuse, Own, 0, "unknown option '--root=1'"},
        {{"stray"}, nullptr, Misuse, Own, 0, "unexpected argument 'stray'"},
        {{"--root", ""}, nullptr, Misuse, Own, 0, "unexpected argument ''"},
        {{"--window-id"}, nullptr, Misuse, Own, 0, "--window-id needs a window id"},
        {{"--window-id", "--root"}, nullptr, Misuse, Own, 0, "--window-id needs a window id"},
        {{"--bogus", "--help"}, nullptr, Misuse, Own, 0, "'--bogus'"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(describe(c));
        const CommandLine command = parseCommandLine(c.arguments, c.xscreensaverWindow);
        EXPECT_EQ(command.action, c.action);
        if (c.action == Runs) {
            EXPECT_EQ(command.host, c.host);
            EXPECT_EQ(command.windowId, c.windowId);
        }
        if (c.action == BadId || c.action == Misuse) {
            EXPECT_NE(command.message.find(c.messagePart), std::string::npos) << command.message;
            EXPECT_EQ(command.message.find('\n'), std::string::npos) << "one line";
        }
    }
}

TEST(CommandLine, WindowIdsAtTheEdgesOfTheirRange)
{
    std::uint64_t id = 0;
    EXPECT_TRUE(parseWindowId("0xFFFFFFFF", id));
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_TRUE(parseWindowId("4294967295", id));
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_TRUE(parseWindowId("0x00000001", id));
    EXPECT_EQ(id, 1u);
    // A long run of digits must not wrap around into range.
    EXPECT_FALSE(parseWindowId("0x10000000000000001", id));
    EXPECT_FALSE(parseWindowId("18446744073709551617", id));
    for (const char* malformed : {"", "-1", "+1", "0x-1", "1 ", "0x 1", "x10", "0b1", "1e3", "0x0"}) {
        EXPECT_FALSE(parseWindowId(malformed, id)) << malformed;
        EXPECT_EQ(id, 0u) << malformed;
    }
}

TEST(CommandLine, UsageNamesEveryOptionAndVersionIsOneLine)
{
    const std::string usage = usageText();
    for (const char* option : {"--root", "--window-id ID", "--window-id=ID", "--help", "--version",
                               "XSCREENSAVER_WINDOW"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(usage.back(), '\n');
    EXPECT_TRUE(std::regex_match(versionText(), std::regex("toruslife [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << versionText();
}
