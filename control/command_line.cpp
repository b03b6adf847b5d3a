/*
 * Turns the argument list and the value of XSCREENSAVER_WINDOW into one CommandLine: what to do,
 * which kind of window to draw into, and the message when something is wrong. parseCommandLine
 * only gathers settings while it walks the arguments, and weighs them against each other after the
 * loop, so their order matters only where the same option is repeated or the reading stops early.
 * Ids and idle times go through hand-written digit readers that take no signs, spaces or trailing
 * text. Nothing is printed here; the caller acts on the result.
 */
#include "control/command_line.h"

#include "platform/rules/quoting.h"

#include <cstddef>

#ifndef TORUSLIFE_VERSION
#error "TORUSLIFE_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace {

constexpr std::uint64_t largestWindowId = 0xFFFFFFFFu;  // X11 ids are 29 bits wide, carried in 32

// The single-dash spellings are the ones screen-saver hosts write.
bool isOption(const std::string& argument, const char* name)
{
    // The whole argument has to match, so --rootx is not --root. Building a std::string makes both
    // + and == work on text rather than on pointers.
    return argument == std::string("--") + name || argument == std::string("-") + name;
}

// "--NAME=VALUE" or "-NAME=VALUE": the value and the option as spelled
// ("--NAME" or "-NAME"), or false when it is not that option.
bool optionWithValue(const std::string& argument, const char* name, std::string& value, std::string& spelled)
{
    // On a mismatch value and spelled stay as they were, which parseCommandLine relies on for its
    // error messages.
    for (const std::string& option : {std::string("--") + name, std::string("-") + name}) {
        // The compared length includes the equals sign, so --idle= matches with an empty value
        // while --idle alone does not. Only the first equals sign separates; a later one belongs
        // to the value.
        if (argument.compare(0, option.size() + 1, option + "=") == 0) {
            value = argument.substr(option.size() + 1);
            spelled = option;
            return true;
        }
    }
    return false;
}

// The action decides here; the host, id and idle time are only fillers.
CommandLine misuse(const std::string& message)
{
    return {CommandAction::Misuse, WindowHost::Own, 0, message, 0};
}

// For text that readWindowId has refused: windowIdProblem reads it a second time to find the
// reason, and would give none for a good id.
CommandLine badWindowId(const std::string& text, const std::string& source)
{
    return {CommandAction::BadWindowId, WindowHost::Own, 0,
            "bad window id '" + quotedForMessage(text) + "' " + source + " (" + windowIdProblem(text) + ")", 0};
}

// Keeps the reasons for a refusal apart, so that parseWindowId can answer yes or no and
// windowIdProblem can explain, both from the same reading.
enum class IdReading { Good, Malformed, Zero, TooLarge };

IdReading readWindowId(const std::string& text, std::uint64_t& windowId)
{
    // Cleared first, so the caller gets 0 with every result but Good.
    windowId = 0;
    // More than two characters are required, so a bare 0x is read as decimal and refused at its x.
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t first = hexadecimal ? 2 : 0;
    // Holds only for empty text, since a hexadecimal id has at least one character after its
    // prefix.
    if (text.size() <= first) {
        return IdReading::Malformed;
    }
    std::uint64_t value = 0;
    bool tooLarge = false;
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
            return IdReading::Malformed;
        }
        // Once too large it stays so; the rest is only read for a malformed digit.
        if (!tooLarge) {
            // The old value is at most 0xFFFFFFFF here, so one more digit cannot overflow 64 bits.
            // For 0x1A the value goes 1, then 1 * 16 + 10 = 26. Because the loop reads on after
            // the limit is passed, 99999999999z is reported as malformed, not as too large.
            value = value * (hexadecimal ? 16 : 10) + digit;
            tooLarge = value > largestWindowId;
        }
    }
    if (tooLarge) {
        return IdReading::TooLarge;
    }
    // Tested on the value rather than the text, so 0, 000 and 0x0 are all caught.
    if (value == 0) {
        return IdReading::Zero;
    }
    windowId = value;
    return IdReading::Good;
}

}  // namespace

bool parseWindowId(const std::string& text, std::uint64_t& windowId)
{
    return readWindowId(text, windowId) == IdReading::Good;
}

std::string windowIdProblem(const std::string& text)
{
    std::uint64_t windowId = 0;
    switch (readWindowId(text, windowId)) {
    case IdReading::Good:
        break;
    case IdReading::Malformed:
        return "expected 0x and hexadecimal digits, or decimal digits";
    case IdReading::Zero:
        return "no window has the id 0";
    case IdReading::TooLarge:
        return "larger than any X window id, which fits in 32 bits";
    }
    return "";
}

// Returns the reason for a refusal, or an empty string with seconds set. 90s gives 90 and 10 gives
// 600; on a refusal seconds is 0.
std::string readIdleTime(const std::string& text, int& seconds)
{
    seconds = 0;
    const bool inSeconds = !text.empty() && text.back() == 's';
    const std::size_t digits = text.size() - (inSeconds ? 1 : 0);
    // Catches both empty text and a lone s.
    if (digits == 0) {
        return "expected minutes (10) or seconds with an s (90s)";
    }
    long long value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return "expected minutes (10) or seconds with an s (90s)";
        }
        // Past a day it stays past a day; the rest is only read for a bad digit.
        if (value <= longestIdleSeconds) {
            // Stopping the growth just past the limit keeps value small enough for the
            // multiplication by 60 below, however many digits are given.
            value = value * 10 + (text[i] - '0');
        }
    }
    const long long total = inSeconds ? value : value * 60;
    // Compared after the conversion to seconds, so both spellings meet the same limits: 1440
    // minutes is 86400 seconds, exactly 24 hours, and 1441 is refused.
    if (total < shortestIdleSeconds || total > longestIdleSeconds) {
        return "not between 1 second and 24 hours";
    }
    seconds = static_cast<int>(total);
    return "";
}

// The arguments are read from left to right. --help and --version act at
// once and leave the rest unread; the first unknown argument, missing value
// or malformed id stops the reading with that error. --window-id wins over
// --root and over XSCREENSAVER_WINDOW, and the last --window-id counts.
// --idle waits to run the program standalone, so it takes no window and no
// --root, and XSCREENSAVER_WINDOW is not read; the last --idle counts.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, const char* xscreensaverWindow)
{
    bool root = false;
    // Doubles as the flag for --idle: 0 means not given, which works because an accepted time is
    // at least 1 second.
    int idleSeconds = 0;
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
        // Starts as the argument itself, so the form with a separate value is named in messages as
        // the user typed it; optionWithValue replaces it for the form with an equals sign.
        std::string spelled = argument;
        // Plain --idle never takes the next argument as its time: in --idle 90s, the 90s is then
        // refused as an unexpected argument.
        if (isOption(argument, "idle")) {
            idleSeconds = defaultIdleSeconds;
            continue;
        }
        if (optionWithValue(argument, "idle", value, spelled)) {
            const std::string problem = readIdleTime(value, idleSeconds);
            if (!problem.empty()) {
                return misuse("bad idle time '" + quotedForMessage(value) + "' given to " + spelled + " (" +
                              problem + ")");
            }
            continue;
        }
        if (isOption(argument, "window-id")) {
            if (i + 1 < arguments.size()) {
                // Steps over the value so that the loop does not read it again as an option. When
                // --window-id comes last, value stays empty and is refused below.
                value = arguments[++i];
            }
        } else if (!optionWithValue(argument, "window-id", value, spelled)) {
            // What gets here matched no option; the dash only selects the wording. The empty check
            // comes first because an empty argument has no first character to look at.
            if (!argument.empty() && argument[0] == '-') {
                return misuse("unknown option '" + quotedForMessage(argument) + "'");
            }
            return misuse("unexpected argument '" + quotedForMessage(argument) + "'");
        }
        // A value left out, empty or starting with a dash (no window id does;
        // it is the next option) is a wrong command line, in both spellings.
        if (value.empty()) {
            return misuse(spelled + " needs a window id");
        }
        if (value[0] == '-') {
            return misuse(spelled + " needs a window id, not '" + quotedForMessage(value) + "'");
        }
        if (!parseWindowId(value, windowId)) {
            return badWindowId(value, "given to " + spelled);
        }
        explicitId = true;
    }

    // Checked after the loop, so --root --idle and --idle --root are refused alike. With both
    // window options given, the message names --window-id.
    if (idleSeconds != 0) {
        if (explicitId || root) {
            return misuse(std::string("--idle runs the screen saver in a window of its own: it takes no ") +
                          (explicitId ? "--window-id" : "--root"));
        }
        return {CommandAction::Idle, WindowHost::Own, 0, "", idleSeconds};
    }
    if (explicitId) {
        return {CommandAction::Run, WindowHost::Foreign, windowId, ""};
    }
    // An empty variable counts as unset. The null test has to come before the look at the first
    // character.
    const bool hostWindowSet = xscreensaverWindow != nullptr && xscreensaverWindow[0] != '\0';
    if (hostWindowSet) {
        // A bad id in the variable is an error even with --root; it does not fall back to the root
        // window.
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

// Repeats rules kept by the code above, such as the s suffix, the id formats and which option
// wins, so a change there needs one here too.
std::string usageText()
{
    return "Usage: toruslife [--root | --window-id ID]\n"
           "       toruslife --idle[=TIME]\n"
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
           "\n"
           "  --idle[=TIME]   stay in the background without a window; each time the\n"
           "                  session has been idle for TIME, run the screen saver as\n"
           "                  above (standalone), and wait again when it ends. TIME is\n"
           "                  minutes (10) or seconds with an s (90s), 1 s to 24 hours;\n"
           "                  10 minutes when left out. It holds off while a program\n"
           "                  inhibits the screen saver, and ends on SIGTERM, SIGINT or\n"
           "                  SIGHUP (with the screen saver it runs)\n"
           "  -h, --help      print this text and exit\n"
           "  --version       print the version and exit\n"
           "A non-empty XSCREENSAVER_WINDOW alone chooses guest mode too. The options may\n"
           "also be written with one dash (-root, -window-id). --help and --version act at\n"
           "once; the arguments after them are not read.\n"
           "\n"
           "Exit status: 0 when ended as above, 1 when it cannot open a window or the window\n"
           "id is bad (--idle: when it finds no idle source, its display goes, or another\n"
           "screen saver holds the session), 2 for a wrong command line; a guest dies of\n"
           "the signal that ends it.\n"
           "See toruslife(6).\n";
}

std::string versionText()
{
    // The macro is joined to its neighbours as adjacent string literals, so it has to be defined
    // with its quotes.
    return "toruslife " TORUSLIFE_VERSION "\n";
}
