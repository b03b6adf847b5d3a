/*
 * Turns the arguments and the value of XSCREENSAVER_WINDOW into one CommandLine: an action, the
 * kind of window to draw into, a window id and an error message. The parser prints nothing and
 * does not read the environment itself; it works only on what it is passed. Ids from the command
 * line and from the variable go through the same parseWindowId, so both obey the same format and
 * range. The help and version texts are built here too, apart from the parsing.
 */
#include "platform/command_line.h"

#include <cstddef>

#ifndef TORUSLIFE_VERSION
#error "TORUSLIFE_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace {

constexpr std::uint64_t largestWindowId = 0xFFFFFFFFu;  // X11 ids are 29 bits wide, carried in 32

// The single-dash spellings are the ones screen-saver hosts write.
bool isOption(const std::string& argument, const char* name)
{
    return argument == std::string("--") + name || argument == std::string("-") + name;
}

// "--NAME=VALUE" or "-NAME=VALUE": the value, or false when it is not that option.
bool optionWithValue(const std::string& argument, const char* name, std::string& value)
{
    // The prefix includes the equals sign, so a bare "--window-id" does not match, while
    // "--window-id=" matches with an empty value, which parseWindowId then refuses. When nothing
    // matches, value is left as it was.
    for (const std::string& prefix : {std::string("--") + name + "=", std::string("-") + name + "="}) {
        if (argument.compare(0, prefix.size(), prefix) == 0) {
            value = argument.substr(prefix.size());
            return true;
        }
    }
    return false;
}

CommandLine misuse(const std::string& message)
{
    return {CommandAction::Misuse, WindowHost::Own, 0, message};
}

CommandLine badWindowId(const std::string& text, const std::string& source)
{
    return {CommandAction::BadWindowId, WindowHost::Own, 0,
            "bad window id '" + text + "' " + source + " (expected 0x and hexadecimal digits, or decimal digits)"};
}

}  // namespace

bool parseWindowId(const std::string& text, std::uint64_t& windowId)
{
    windowId = 0;
    // Only the prefix selects base 16: "0x1F" gives 1 x 16 + 15 = 31, "1F" fails at the F, and
    // "010" is ten, not octal. "0x" alone is too short to count as hexadecimal and fails as a
    // decimal at the x.
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t first = hexadecimal ? 2 : 0;
    if (text.size() <= first) {
        return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (hexadecimal && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        } else if (hexadecimal && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * (hexadecimal ? 16 : 10) + digit;
        // Checked after every digit, so value is at most 0xFFFFFFFF before the next multiplication
        // by 16 or 10 and cannot overflow its 64 bits, however long the text is.
        if (value > largestWindowId) {
            return false;
        }
    }
    // Zero is None in X11, never a window, so "0" and "0x0" are refused. On every failure windowId
    // stays 0.
    if (value == 0) {
        return false;
    }
    windowId = value;
    return true;
}

// The arguments are read from left to right. --help and --version act at
// once and leave the rest unread; the first unknown argument, missing value
// or malformed id stops the reading with that error. --window-id wins over
// --root and over XSCREENSAVER_WINDOW, and the last --window-id counts.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, const char* xscreensaverWindow)
{
    bool root = false;
    bool explicitId = false;
    std::uint64_t windowId = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string value;
        if (isOption(argument, "help") || argument == "-h") {
            return {CommandAction::ShowHelp, WindowHost::Own, 0, ""};
        }
        if (isOption(argument, "version")) {
            return {CommandAction::ShowVersion, WindowHost::Own, 0, ""};
        }
        if (isOption(argument, "root")) {
            root = true;
            continue;
        }
        if (isOption(argument, "window-id")) {
            // No window id starts with a dash: an option there means the value was left out.
            if (i + 1 == arguments.size() || (!arguments[i + 1].empty() && arguments[i + 1][0] == '-')) {
                return misuse(argument + " needs a window id");
            }
            // Steps over the value so that the loop does not read it as an argument of its own. An
            // empty value gets this far and ends as a bad window id, whereas a missing one is
            // misuse.
            value = arguments[++i];
        } else if (!optionWithValue(argument, "window-id", value)) {
            // Reached by whatever matched no option, including a known name with a value it does
            // not take: "--root=1" is reported as an unknown option.
            if (!argument.empty() && argument[0] == '-') {
                return misuse("unknown option '" + argument + "'");
            }
            return misuse("unexpected argument '" + argument + "'");
        }
        // Each id is checked as it is read, so a malformed one is an error even when a good
        // --window-id follows it.
        if (!parseWindowId(value, windowId)) {
            return badWindowId(value, "given to --window-id");
        }
        explicitId = true;
    }

    // Decided before the variable is looked at, so a malformed XSCREENSAVER_WINDOW does no harm
    // when an id was given.
    if (explicitId) {
        return {CommandAction::Run, WindowHost::Foreign, windowId, ""};
    }
    // A variable that is unset and one that is empty count the same. A set one is taken before
    // --root is considered, so --root reaches the root window only without it, and a malformed
    // value is an error rather than a fall back to the root window.
    const bool hostWindowSet = xscreensaverWindow != nullptr && xscreensaverWindow[0] != '\0';
    if (hostWindowSet) {
        if (!parseWindowId(xscreensaverWindow, windowId)) {
            return badWindowId(xscreensaverWindow, "in XSCREENSAVER_WINDOW");
        }
        return {CommandAction::Run, WindowHost::Foreign, windowId, ""};
    }
    if (root) {
        return {CommandAction::Run, WindowHost::Root, 0, ""};
    }
    return {CommandAction::Run, WindowHost::Own, 0, ""};
}

// The option rules told here are the ones parseCommandLine carries out, so a change to the
// spellings or to their precedence has to be made in both.
std::string usageText()
{
    return "Usage: toruslife [--root | --window-id ID]\n"
           "       toruslife --help | --version\n"
           "Conway's Game of Life on a torus, as a screen saver.\n"
           "\n"
           "With no option and no XSCREENSAVER_WINDOW in the environment it opens a\n"
           "full-screen window of its own and ends at any key, a held button, a mouse\n"
           "movement of 31 pixels or more, or the loss of the focus.\n"
           "\n"
           "As the guest of a screen-saver host it draws into the host's window, ignores\n"
           "all input, and ends when it gets SIGTERM, SIGINT or SIGHUP or the window goes:\n"
           "  --root          draw into the window in XSCREENSAVER_WINDOW, or into the\n"
           "                  root window when that variable is not set\n"
           "  --window-id ID  draw into window ID (0x and hexadecimal digits, or decimal);\n"
           "                  also --window-id=ID; wins over --root and XSCREENSAVER_WINDOW,\n"
           "                  and the last one given counts\n"
           "  -h, --help      print this text and exit\n"
           "  --version       print the version and exit\n"
           "A non-empty XSCREENSAVER_WINDOW alone chooses guest mode too. The options may\n"
           "also be written with one dash (-root, -window-id). --help and --version act at\n"
           "once; the arguments after them are not read.\n"
           "\n"
           "Exit status: 0 when ended as above, 1 when it cannot open a window or the window\n"
           "id is bad, 2 for a wrong command line; a guest dies of the signal that ends it.\n"
           "See toruslife(6).\n";
}

std::string versionText()
{
    // The version is joined to its neighbours as adjacent string literals, so the macro must
    // expand to a quoted string; a bare number would not compile.
    return "toruslife " TORUSLIFE_VERSION "\n";
}
