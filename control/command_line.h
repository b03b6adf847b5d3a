// The command line and the environment variable a screen-saver host sets:
// which window the program draws into, whether it waits in the background
// for the session to go idle, or whether it only prints its usage or
// version. A pure function of its inputs, so every case can be tested.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_facility.h"

enum class CommandAction {
    Run,          // run the episodes in `host`
    Idle,         // wait for `idleSeconds` of idleness, then run the screen saver, again and again
    ShowHelp,     // print usageText() on standard output, exit 0
    ShowVersion,  // print versionText() on standard output, exit 0
    BadWindowId,  // a malformed window id: `message` on standard error, exit 1
    Misuse,       // an unknown option or a missing value: `message` on standard error, exit 2
};

struct CommandLine {
    CommandAction action;
    WindowHost host;         // for Run
    std::uint64_t windowId;  // for Run with WindowHost::Foreign
    std::string message;     // for BadWindowId and Misuse: one line, without the program's name
    int idleSeconds = 0;     // for Idle
};

constexpr int shortestIdleSeconds = 1;        // --idle=1s
constexpr int longestIdleSeconds = 24 * 3600;  // --idle=1440
constexpr int defaultIdleSeconds = 10 * 60;    // --idle alone

// What the command line asks for: arguments are argv[1..], xscreensaverWindow
// the value of XSCREENSAVER_WINDOW or nullptr when it is not set.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, const char* xscreensaverWindow);

// A window id as X11 writes them (hexadecimal with 0x or 0X, or decimal, not
// 0, within 32 bits, nothing around it) into windowId; false when malformed.
bool parseWindowId(const std::string& text, std::uint64_t& windowId);
std::string windowIdProblem(const std::string& text);  // why parseWindowId refuses it, in a few words; "" when it does not
// The TIME of --idle=TIME (whole minutes, "10", or whole seconds with an s,
// "90s", within the bounds above) into seconds: "", else what is wrong with it.
std::string readIdleTime(const std::string& text, int& seconds);
std::string usageText();                                // several lines, each ending in a newline
std::string versionText();                              // "toruslife X.Y.Z\n"
