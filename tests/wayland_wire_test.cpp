// The Wayland wire messages of the seat probe: the registry query it sends
// and the replies it reads back, whole, split or broken.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wayland/wayland_wire.h"

namespace {

void word(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    // Copies the value in the machine's own byte order, which is what the Wayland wire format
    // uses.
    std::uint8_t raw[4];
    std::memcpy(raw, &value, 4);
    for (const std::uint8_t byte : raw) {
        bytes.push_back(byte);
    }
}

void text(std::vector<std::uint8_t>& bytes, const std::string& s)
{
    // The length counts the closing zero byte but not the padding: "wl_seat" is sent as 8 and
    // needs none, "wl_compositor" as 14 followed by two padding bytes.
    word(bytes, static_cast<std::uint32_t>(s.size() + 1));
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    // Pads by the size of the whole vector, which is right only while everything before the string
    // fills whole 4-byte words.
    while (bytes.size() % 4 != 0) {
        bytes.push_back(0);
    }
}

// One message: object, opcode and its body, with the size in the header.
std::vector<std::uint8_t> message(std::uint32_t object, std::uint16_t opcode, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> bytes;
    word(bytes, object);
    // The upper 16 bits hold the size including the 8 header bytes, the lower 16 the opcode. A
    // 4-byte body with opcode 1 gives 12 << 16 | 1.
    word(bytes, static_cast<std::uint32_t>((body.size() + 8) << 16 | opcode));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<std::uint8_t> global(std::uint32_t name, const std::string& interface, std::uint32_t version)
{
    std::vector<std::uint8_t> body;
    word(body, name);
    text(body, interface);
    word(body, version);
    // Object 2 is the registry id that the query asks for, and opcode 0 is its global event.
    return message(2, 0, body);
}

std::vector<std::uint8_t> done()
{
    std::vector<std::uint8_t> body;
    // The value is the callback's data, which no test here looks at. What ends the listing is the
    // event on object 3, the id given to the sync.
    word(body, 77);
    return message(3, 0, body);
}

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

TEST(WaylandWire, TheQueryAsksForTheRegistryThenSyncs)
{
    std::vector<std::uint8_t> expected;
    // Two requests of 12 bytes to object 1, the display: opcode 1 creates the registry as object
    // 2, opcode 0 the sync callback as object 3.
    for (const std::uint32_t w : {1u, 12u << 16 | 1u, 2u, 1u, 12u << 16 | 0u, 3u}) {
        word(expected, w);
    }
    EXPECT_EQ(globalsQuery(), expected);
}

TEST(WaylandWire, GlobalsUntilTheSyncIsDone)
{
    const auto bytes = joined({global(1, "wl_compositor", 4), global(2, "wl_seat", 7),
                               message(1, 1, {9, 0, 0, 0}),  // a delete_id is passed over
                               done(), global(3, "after_done", 1)});
    GlobalsAnswer answer;
    const std::size_t taken = takeGlobalsEvents(bytes, answer);
    EXPECT_TRUE(answer.complete);
    EXPECT_FALSE(answer.failed);
    EXPECT_EQ(answer.interfaces, (std::vector<std::string>{"wl_compositor", "wl_seat"}));
    // Reading stops right after the done event, so the bytes of the later global stay uncounted
    // and its name is not listed.
    EXPECT_EQ(taken, bytes.size() - global(3, "after_done", 1).size());
}

TEST(WaylandWire, AMessageSplitAcrossReadsWaitsForItsRest)
{
    const auto bytes = joined({global(1, "xdg_wm_base", 3), done()});
    GlobalsAnswer answer;
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        answer = {};
        // Returns how many bytes were used up. The unused ones are passed again with the rest, and
        // the answer is kept between the two calls, so an interface taken in the first must not be
        // listed twice.
        const std::size_t first = takeGlobalsEvents(std::span(bytes.data(), cut), answer);
        EXPECT_LE(first, cut);
        const std::vector<std::uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end());
        takeGlobalsEvents(rest, answer);
        EXPECT_TRUE(answer.complete) << cut;
        EXPECT_EQ(answer.interfaces, std::vector<std::string>{"xdg_wm_base"}) << cut;
    }
}

TEST(WaylandWire, ErrorsAndGarbageFail)
{
    std::vector<std::uint8_t> errorBody;
    // The two words before the text are the object at fault and the error code; only the text is
    // expected in the answer.
    word(errorBody, 1);
    word(errorBody, 1);
    text(errorBody, "invalid object 5");
    GlobalsAnswer answer;
    takeGlobalsEvents(message(1, 0, errorBody), answer);
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(answer.error, "invalid object 5");

    std::vector<std::uint8_t> tooShort;
    word(tooShort, 2);
    // The stated size is 4, less than the 8 bytes of the header, so no reading position after this
    // message can be trusted.
    word(tooShort, 4u << 16);  // a size below the header's own
    answer = {};
    takeGlobalsEvents(tooShort, answer);
    EXPECT_TRUE(answer.failed);

    std::vector<std::uint8_t> badString;
    word(badString, 1);
    // The body is only 12 bytes long, so the string must be refused before its bytes are read.
    word(badString, 100);  // a length beyond the message
    word(badString, 1);
    answer = {};
    takeGlobalsEvents(message(2, 0, badString), answer);
    EXPECT_TRUE(answer.failed);
    EXPECT_TRUE(answer.interfaces.empty());
}

}  // namespace
