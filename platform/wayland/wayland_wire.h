// Just enough of the Wayland wire protocol to ask a compositor which global
// interfaces it offers, before SDL's Wayland driver starts: SDL 2.26 crashes
// in its video start on a compositor that offers no seat (Weston's headless
// backend), so the program asks first and reports a window it cannot open.
// Pure: the bytes to send and the parsing of what comes back.
//
// Every message is a header of two 32-bit words in the host's byte order,
// the object id and (size << 16 | opcode), followed by its arguments; a
// string is its length with the terminating NUL, then the bytes padded to
// a multiple of four.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The request bytes: wl_display.get_registry (the registry gets object id
// 2), then wl_display.sync (its callback gets id 3), whose done event comes
// after the registry has announced every global.
std::vector<std::uint8_t> globalsQuery();

// What the compositor's answer has told so far.
struct GlobalsAnswer {
    bool complete = false;        // the sync callback's done came: every global has been announced
    bool failed = false;          // a protocol error, or a message that does not parse
    std::vector<std::string> interfaces;  // the interface names of the globals, in the order announced
    std::string error;            // the compositor's error message, when it sent one
};

// Parses the whole messages at the front of bytes into answer and returns
// how many bytes they took (the rest is an incomplete message, to be
// completed by the next read).
std::size_t takeGlobalsEvents(std::span<const std::uint8_t> bytes, GlobalsAnswer& answer);
