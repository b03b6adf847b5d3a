/*
 * Escapes outside text byte by byte and stops at a length limit.
 */
#include "platform/rules/quoting.h"

#include <cstddef>

namespace {

constexpr std::size_t longestQuote = 40;  // characters of a quoted text before the cut

}  // namespace

std::string quotedForMessage(const std::string& text)
{
    return quotedForMessage(text, longestQuote);
}

std::string quotedForMessage(const std::string& text, std::size_t longest)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string quoted;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        std::string piece(1, c);
        if (byte < 0x20 || byte > 0x7e || byte == '\\') {
            // Byte 0x1b becomes the four characters \x1b.
            piece = {'\\', 'x', hexDigits[byte >> 4], hexDigits[byte & 0xf]};
        }
        // Tested before the piece goes in, so an escape is never cut in two; the dots come on top
        // of the limit.
        if (quoted.size() + piece.size() > longest) {
            return quoted + "...";
        }
        quoted += piece;
    }
    return quoted;
}
