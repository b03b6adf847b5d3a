// Texts from outside (arguments, values from the environment) as messages
// may show them. Pure, linked into the unit tests.
#pragma once

#include <cstddef>
#include <string>

// A text given to the program (an argument, a value from the environment)
// made safe to show in a message: printable ASCII stays, every other byte
// and the backslash become \xNN, and past about 40 characters it is cut and
// ends in "...". So a message stays one short line that cannot drive a
// terminal.
std::string quotedForMessage(const std::string& text);

// The same, cut past about `longest` characters: for a library's own
// message (SDL's error), which may hold a value from outside.
std::string quotedForMessage(const std::string& text, std::size_t longest);
