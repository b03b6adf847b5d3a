/*
 * Encodes the two opening requests and decodes the events that answer them, without touching a
 * socket. The object ids tie the halves together: globalsQuery assigns ids 2 and 3, and
 * takeGlobalsEvents knows the registry's and the callback's events by them. The caller keeps one
 * GlobalsAnswer over several reads, drops the bytes reported as taken and passes the rest again
 * with more behind it.
 */
#include "platform/wayland/wayland_wire.h"

#include <cstring>

namespace {

constexpr std::uint32_t displayId = 1;   // wl_display, always object 1
constexpr std::uint32_t registryId = 2;  // the registry we ask for
constexpr std::uint32_t callbackId = 3;  // the sync callback
constexpr std::uint16_t displayError = 0;     // wl_display.error(object, code, message)
constexpr std::uint16_t registryGlobal = 0;   // wl_registry.global(name, interface, version)
constexpr std::uint16_t callbackDone = 0;     // wl_callback.done(data)

void putWord(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    std::uint8_t raw[4];
    std::memcpy(raw, &word, 4);
    for (const std::uint8_t byte : raw) {
        bytes.push_back(byte);
    }
}

// Checks no bounds: the caller must know that four bytes lie at `at`.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// The string argument at `at` within a message body; false when it runs
// past the body or lacks its NUL.
bool stringAt(std::span<const std::uint8_t> body, std::size_t& at, std::string& text)
{
    if (at + 4 > body.size()) {
        return false;
    }
    const std::uint32_t length = wordAt(body, at);
    at += 4;
    // The padding is not part of length: "wl_shm" has length 7 with its NUL and takes 8 bytes.
    const std::size_t padded = (static_cast<std::size_t>(length) + 3) / 4 * 4;
    // The order matters: length - 1 would wrap for 0, and the last byte may be read only once the
    // padded string is known to fit.
    if (length == 0 || padded > body.size() - at || body[at + length - 1] != 0) {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(body.data() + at), length - 1);
    at += padded;
    return true;
}

}  // namespace

std::vector<std::uint8_t> globalsQuery()
{
    std::vector<std::uint8_t> bytes;
    putWord(bytes, displayId);
    // The size counts the header: 8 bytes plus the 4 of the new object's id.
    putWord(bytes, 12u << 16 | 1u);  // get_registry
    putWord(bytes, registryId);
    putWord(bytes, displayId);
    putWord(bytes, 12u << 16 | 0u);  // sync
    putWord(bytes, callbackId);
    return bytes;
}

std::size_t takeGlobalsEvents(std::span<const std::uint8_t> bytes, GlobalsAnswer& answer)
{
    std::size_t taken = 0;
    while (!answer.complete && !answer.failed && bytes.size() - taken >= 8) {
        const std::uint32_t object = wordAt(bytes, taken);
        const std::uint32_t sizeAndOpcode = wordAt(bytes, taken + 4);
        const std::size_t size = sizeAndOpcode >> 16;
        const auto opcode = static_cast<std::uint16_t>(sizeAndOpcode & 0xFFFF);
        // A size of 0 would hold the loop at the same message for ever, and one below 8 would make
        // size - 8 wrap.
        if (size < 8 || size % 4 != 0) {
            answer.failed = true;
            break;
        }
        if (bytes.size() - taken < size) {
            break;  // the rest comes with the next read
        }
        const std::span<const std::uint8_t> body = bytes.subspan(taken + 8, size - 8);
        std::size_t at = 0;
        if (object == registryId && opcode == registryGlobal) {
            std::string interface;
            at = 4;  // the global's name
            // The version's word must still follow the string, though its value is not used.
            if (!stringAt(body, at, interface) || at + 4 > body.size()) {
                answer.failed = true;
                break;
            }
            answer.interfaces.push_back(interface);
        } else if (object == callbackId && opcode == callbackDone) {
            answer.complete = true;
        } else if (object == displayId && opcode == displayError) {
            at = 8;  // the object and the code
            if (!stringAt(body, at, answer.error)) {
                answer.error = "unreadable";
            }
            answer.failed = true;
        }
        // Events that match no branch are skipped by their size alone.
        taken += size;
    }
    return taken;
}
