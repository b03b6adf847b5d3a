/*
 * Checks how an argument list and an optional XSCREENSAVER_WINDOW value become a CommandLine, and
 * how messages quote the text they echo. Most tests walk a table: each row goes through
 * parseCommandLine, the action is compared first, and then the fields that matter for that action.
 * parseWindowId and quotedForMessage are also called directly, for range limits and exact escapes.
 * The variable's value is passed in as an argument, so no test changes the process environment.
 * The tests share no mutable state and can run in any order, and the EXPECT macros let the
 * remaining rows run after one fails.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "control/command_line.h"
#include "platform/rules/quoting.h"

namespace {

// Rows fill this aggregate by position, so reordering or inserting a field means changing the
// tables in two tests and the call to describe in the idle test.
struct CommandCase {
    std::vector<std::string> arguments;
    const char* xscreensaverWindow;  // nullptr: not set
    CommandAction action;
    // Compared only when action is Run; the other rows put Own here as a filler.
    WindowHost host;
    // In Run rows this is 0 for Own and Root and nonzero for Foreign, since 0 is not a valid
    // window id.
    std::uint64_t windowId;
    std::string messagePart;   // for BadWindowId and Misuse: what the message must name
};

// Short names that keep each table row on one line.
constexpr auto Runs = CommandAction::Run;
constexpr auto Help = CommandAction::ShowHelp;
constexpr auto Version = CommandAction::ShowVersion;
constexpr auto BadId = CommandAction::BadWindowId;
constexpr auto Misuse = CommandAction::Misuse;
constexpr auto Own = WindowHost::Own;
constexpr auto Foreign = WindowHost::Foreign;
constexpr auto Root = WindowHost::Root;

// Builds the text that identifies a failing row. The brackets make empty arguments and stray
// spaces visible, and they tell a variable set to nothing from one that is unset. The null test
// has to come first, because a null pointer cannot be appended to a std::string.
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
    // Arguments are judged from left to right: '-h --bogus' shows help, while '--bogus --help' is
    // misuse. A malformed variable is an error even with --root, not a reason to fall back to the
    // root window, yet it is ignored once --window-id gives a good id, as in the 'junk' row with
    // 0x99. A value led by a dash counts as missing after --window-id (Misuse), but the same '-1'
    // in the variable is a bad id. Hex and decimal must agree: 0x2A0000B is 44040203.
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
        {{"--window-id", "0"}, nullptr, BadId, Own, 0, "'0' given to --window-id (no window has the id 0)"},
        {{}, "0x0", BadId, Own, 0, "'0x0' in XSCREENSAVER_WINDOW (no window has the id 0)"},
        {{"--window-id", "0x100000000"}, nullptr, BadId, Own, 0, "'0x100000000' given to --window-id (larger"},
        {{"--window-id", "4294967296"}, nullptr, BadId, Own, 0, "'4294967296' given to --window-id (larger"},
        {{"-window-id=12abc"}, nullptr, BadId, Own, 0, "'12abc' given to -window-id (expected 0x"},
        {{}, "-1", BadId, Own, 0, "'-1' in XSCREENSAVER_WINDOW"},
        {{"--window-id", "1", "--window-id", "x"}, nullptr, BadId, Own, 0, "'x'"},
        // Misuse: unknown options, stray arguments, a missing value.
        {{"--bogus"}, nullptr, Misuse, Own, 0, "unknown option '--bogus'"},
        {{"--root=1"}, nullptr, Misuse, Own, 0, "unknown option '--root=1'"},
        {{"stray"}, nullptr, Misuse, Own, 0, "unexpected argument 'stray'"},
        {{"--root", ""}, nullptr, Misuse, Own, 0, "unexpected argument ''"},
        // A value left out, empty or led by a dash: the same in both spellings.
        {{"--window-id"}, nullptr, Misuse, Own, 0, "--window-id needs a window id"},
        {{"--window-id="}, nullptr, Misuse, Own, 0, "--window-id needs a window id"},
        {{"-window-id", ""}, nullptr, Misuse, Own, 0, "-window-id needs a window id"},
        {{"--window-id", "--root"}, nullptr, Misuse, Own, 0, "--window-id needs a window id, not '--root'"},
        {{"--window-id", "-1"}, nullptr, Misuse, Own, 0, "--window-id needs a window id, not '-1'"},
        {{"--window-id=-1"}, nullptr, Misuse, Own, 0, "--window-id needs a window id, not '-1'"},
        {{"--window-id", "7", "--window-id"}, "0x99", Misuse, Own, 0, "--window-id needs a window id"},
        {{"--bogus", "--help"}, nullptr, Misuse, Own, 0, "'--bogus'"},
    };
    for (const CommandCase& c : cases) {
        // The trace lasts for one pass of the loop, so a failure below is printed with the row
        // that caused it.
        SCOPED_TRACE(describe(c));
        const CommandLine command = parseCommandLine(c.arguments, c.xscreensaverWindow);
        EXPECT_EQ(command.action, c.action);
        // Host and id carry meaning only when the saver is to run, so other actions leave them
        // unchecked.
        if (c.action == Runs) {
            EXPECT_EQ(command.host, c.host);
            EXPECT_EQ(command.windowId, c.windowId);
        }
        // The message is matched by substring, which leaves its remaining wording free to change.
        // An empty messagePart would match any message, so rows with these two actions need a real
        // one.
        if (c.action == BadId || c.action == Misuse) {
            EXPECT_NE(command.message.find(c.messagePart), std::string::npos) << command.message;
            EXPECT_EQ(command.message.find('\n'), std::string::npos) << "one line";
        }
    }
}

TEST(CommandLine, IdleTakesATimeInMinutesOrSeconds)
{
    struct IdleCase {
        std::vector<std::string> arguments;
        CommandAction action;
        int seconds;              // for Idle
        std::string messagePart;  // for Misuse
    };
    // A bare number is minutes and a trailing s means seconds: 007 gives 7 * 60 = 420, and 1440
    // gives 86400, the upper limit. 1441 minutes would be 86460 seconds, so it is refused. The
    // twenty nines do not fit in 64 bits and must still be reported as out of range, not wrap to
    // some accepted time. The clash with --root or --window-id is found whichever option comes
    // first.
    const std::vector<IdleCase> cases = {
        {{"--idle"}, CommandAction::Idle, 600, ""},
        {{"-idle"}, CommandAction::Idle, 600, ""},
        {{"--idle=10"}, CommandAction::Idle, 600, ""},
        {{"--idle=90s"}, CommandAction::Idle, 90, ""},
        {{"-idle=2s"}, CommandAction::Idle, 2, ""},
        {{"--idle=007"}, CommandAction::Idle, 420, ""},
        // The edges: 1 second and a day, in both units.
        {{"--idle=1s"}, CommandAction::Idle, 1, ""},
        {{"--idle=86400s"}, CommandAction::Idle, 86400, ""},
        {{"--idle=1440"}, CommandAction::Idle, 86400, ""},
        {{"--idle=0s"}, Misuse, 0, "'0s' given to --idle (not between 1 second and 24 hours)"},
        {{"--idle=0"}, Misuse, 0, "'0' given to --idle (not between"},
        {{"--idle=86401s"}, Misuse, 0, "'86401s' given to --idle (not between"},
        {{"--idle=1441"}, Misuse, 0, "'1441' given to --idle (not between"},
        {{"--idle=99999999999999999999"}, Misuse, 0, "(not between"},
        // Anything but digits with an optional s.
        {{"--idle="}, Misuse, 0, "bad idle time '' given to --idle (expected minutes (10) or seconds"},
        {{"--idle=s"}, Misuse, 0, "'s' given to --idle (expected"},
        {{"--idle=10m"}, Misuse, 0, "'10m' given to --idle (expected"},
        {{"--idle=1.5"}, Misuse, 0, "'1.5' given"},
        {{"--idle=-5"}, Misuse, 0, "'-5' given"},
        {{"--idle= 5"}, Misuse, 0, "' 5' given"},
        {{"--idle=5S"}, Misuse, 0, "'5S' given"},
        {{"-idle=x\n"}, Misuse, 0, "'x\\x0a' given to -idle"},
        // The last one counts; a separate word is not its value.
        {{"--idle=5s", "--idle"}, CommandAction::Idle, 600, ""},
        {{"--idle", "--idle=30s"}, CommandAction::Idle, 30, ""},
        {{"--idle", "30s"}, Misuse, 0, "unexpected argument '30s'"},
        // It runs the saver standalone: no host window.
        {{"--idle", "--root"}, Misuse, 0, "it takes no --root"},
        {{"--window-id=0x10", "--idle=5"}, Misuse, 0, "it takes no --window-id"},
        {{"--idle", "--help"}, Help, 0, ""},
    };
    for (const IdleCase& c : cases) {
        // describe reads only the arguments and the variable; the other values just complete the
        // aggregate.
        SCOPED_TRACE(describe({c.arguments, nullptr, c.action, Own, 0, ""}));
        const CommandLine command = parseCommandLine(c.arguments, nullptr);
        EXPECT_EQ(command.action, c.action);
        if (c.action == CommandAction::Idle) {
            EXPECT_EQ(command.idleSeconds, c.seconds);
        }
        if (c.action == Misuse) {
            EXPECT_NE(command.message.find(c.messagePart), std::string::npos) << command.message;
        }
    }
    // A host's window in the environment does not make the daemon a guest.
    const CommandLine underHost = parseCommandLine({"--idle=5s"}, "0x400001");
    EXPECT_EQ(underHost.action, CommandAction::Idle);
    EXPECT_EQ(underHost.idleSeconds, 5);
}

TEST(CommandLine, WindowIdsAtTheEdgesOfTheirRange)
{
    // One variable serves all the calls below, so a value left by an earlier call would show up in
    // the later checks.
    std::uint64_t id = 0;
    EXPECT_TRUE(parseWindowId("0xFFFFFFFF", id));
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_TRUE(parseWindowId("4294967295", id));
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_TRUE(parseWindowId("0x00000001", id));
    EXPECT_EQ(id, 1u);
    // A long run of digits must not wrap around into range.
    EXPECT_FALSE(parseWindowId("0x10000000000000001", id));
    // Both this number and the hex one above are 2^64 + 1. Arithmetic that wraps at 64 bits would
    // turn them into 1, a valid id, so the range has to be checked while the digits are read.
    EXPECT_FALSE(parseWindowId("18446744073709551617", id));
    // A refused text must leave id at 0. '1 ' and '1e3' start with a good digit, so they would
    // expose a parser that stores a partial result of 1 before it meets the bad character.
    for (const char* malformed : {"", "-1", "+1", "0x-1", "1 ", "0x 1", "x10", "0b1", "1e3", "0x0"}) {
        EXPECT_FALSE(parseWindowId(malformed, id)) << malformed;
        EXPECT_EQ(id, 0u) << malformed;
    }
}

TEST(CommandLine, UsageNamesEveryOptionAndVersionIsOneLine)
{
    const std::string usage = usageText();
    // Both spellings of --window-id are looked for, each with its placeholder, so dropping either
    // from the usage text fails here.
    for (const char* option : {"--root", "--window-id ID", "--window-id=ID", "--idle[=TIME]", "--help",
                               "--version", "XSCREENSAVER_WINDOW"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(usage.back(), '\n');
    // regex_match has to cover the whole text, so anything before the name or after the single
    // newline fails. A text such as 'toruslife 1.2.3' plus a newline passes.
    EXPECT_TRUE(std::regex_match(versionText(), std::regex("toruslife [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << versionText();
}

// What the program echoes is printable ASCII, one line, short.
TEST(CommandLine, EchoedTextsAreQuotedAndCut)
{
    struct QuoteCase {
        std::string text;
        std::string quoted;
    };
    // Exactly as long as the default limit, so it must come back uncut; one more character brings
    // the cut.
    const std::string forty(40, '7');
    // The limit of 40 counts characters after escaping, and the three dots come on top of it. 36
    // letters and a newline give 36 + 4 = 40 and fit; 38 letters and a newline would give 42, so
    // the whole escape is dropped and 38 letters plus dots remain. A backslash is itself escaped,
    // so a typed \x0a cannot be confused with a real newline. Bytes outside ASCII are escaped one
    // by one, and the text with a nul needs its explicit length of 8 because the constructor would
    // otherwise stop at the nul.
    const std::vector<QuoteCase> cases = {
        {"", ""},
        {"0x12G", "0x12G"},
        {"with 'quotes' and spaces", "with 'quotes' and spaces"},
        {"0x400001\n", "0x400001\\x0a"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"tab\there\r", "tab\\x09here\\x0d"},
        {"back\\slash", "back\\x5cslash"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"caf\xc3\xa9 \xff\x7f", "caf\\xc3\\xa9 \\xff\\x7f"},
        {forty, forty},
        {forty + "8", forty + "..."},
        {std::string(131000, '9'), std::string(40, '9') + "..."},
        // An escape is never split by the cut.
        {std::string(38, 'a') + "\n", std::string(38, 'a') + "..."},
        {std::string(36, 'a') + "\n", std::string(36, 'a') + "\\x0a"},
    };
    for (const QuoteCase& c : cases) {
        // Cut short so that the row with 131000 characters does not flood the test output.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(quotedForMessage(c.text), c.quoted);
    }
    // A library's message, longer, quoted the same way.
    EXPECT_EQ(quotedForMessage("\x1b[2J not available", 120), "\\x1b[2J not available");
    // The second argument replaces the default limit: 200 characters are cut to 120, plus the
    // dots.
    EXPECT_EQ(quotedForMessage(std::string(200, 'e'), 120), std::string(120, 'e') + "...");
    // The messages that echo a value use it.
    std::string longIdQuoted = std::string(40, '1');
    // Gives a quote, 40 ones, three dots and the closing quote. The dots belong inside the quotes,
    // which shows that the value was cut and not the finished message.
    longIdQuoted.insert(0, 1, '\'').append("...'");
    const std::vector<CommandCase> echoes = {
        {{"--bogus\x1b[2J"}, nullptr, Misuse, Own, 0, "unknown option '--bogus\\x1b[2J'"},
        {{"stray\n"}, nullptr, Misuse, Own, 0, "unexpected argument 'stray\\x0a'"},
        {{"--window-id", "0x400001\n"}, nullptr, BadId, Own, 0, "'0x400001\\x0a' given to --window-id"},
        {{}, "0x400001\n", BadId, Own, 0, "'0x400001\\x0a' in XSCREENSAVER_WINDOW"},
        {{"--window-id=" + std::string(131000, '1')}, nullptr, BadId, Own, 0, longIdQuoted},
    };
    for (const CommandCase& c : echoes) {
        SCOPED_TRACE(describe(c).substr(0, 80));
        const CommandLine command = parseCommandLine(c.arguments, c.xscreensaverWindow);
        EXPECT_EQ(command.action, c.action);
        EXPECT_NE(command.message.find(c.messagePart), std::string::npos) << command.message;
        // Bounds the whole message, even for the id of 131000 digits, because only the quoted part
        // could grow with the input.
        EXPECT_LT(command.message.size(), 160u);
        // Allows 0x20 to 0x7e, so newlines, escape characters and DEL fail. Bytes from 0x80 up
        // fail whether char is signed or not: as negative values they miss the lower bound, as
        // positive ones the upper.
        for (const char ch : command.message) {
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << command.message;
        }
    }
}
