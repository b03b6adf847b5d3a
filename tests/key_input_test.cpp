// The key queue's rules: the text of each key, keys held when a window gets
// the focus, and close requests that must never be lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL_keycode.h>

#include "platform/rules/key_input.h"

namespace {

KeyEvent key(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE)
{
    return {sym, scancode, mod};
}

InputEvent down(const KeyEvent& k) { return {InputKind::KeyDown, k}; }
InputEvent up(const KeyEvent& k) { return {InputKind::KeyUp, k}; }
const InputEvent focusGained{InputKind::FocusGained, {}};
const InputEvent closeRequest{InputKind::CloseRequest, {}};

std::string special(SDL_Scancode scancode)
{
    return std::string{'\0', static_cast<char>(scancode & 0xFF)};
}

TEST(KeyText, CharacterKeysGiveOneCharacterAndOthersTwo)
{
    struct Case {
        KeyEvent key;
        std::string text;
    };
    const Case cases[] = {
        {key('c', SDL_SCANCODE_C), "c"},
        {key('c', SDL_SCANCODE_C, KMOD_LSHIFT), "C"},
        {key('c', SDL_SCANCODE_C, KMOD_CAPS), "C"},
        {key('c', SDL_SCANCODE_C, KMOD_RSHIFT | KMOD_CAPS), "c"},
        {key('c', SDL_SCANCODE_C, KMOD_NUM), "c"},  // NumLock changes no letter
        {key('c', SDL_SCANCODE_C, KMOD_LCTRL), "\x03"},
        {key('1', SDL_SCANCODE_1), "1"},
        {key('1', SDL_SCANCODE_1, KMOD_LSHIFT), "!"},
        {key('/', SDL_SCANCODE_SLASH, KMOD_RSHIFT), "?"},
        {key('`', SDL_SCANCODE_GRAVE, KMOD_LSHIFT), "~"},
        {key(' ', SDL_SCANCODE_SPACE, KMOD_LSHIFT), " "},
        {key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), "\x1b"},
        {key(SDLK_RETURN, SDL_SCANCODE_RETURN), "\r"},
        {key(SDLK_LEFT, SDL_SCANCODE_LEFT), special(SDL_SCANCODE_LEFT)},
        {key(SDLK_F1, SDL_SCANCODE_F1), special(SDL_SCANCODE_F1)},
        {key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), special(SDL_SCANCODE_LSHIFT)},
        {key(SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NUM), special(SDL_SCANCODE_KP_1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sym " << c.key.sym << " mod " << c.key.mod);
        EXPECT_EQ(keyText(c.key), c.text);
    }
}

class KeyQueueTest : public ::testing::Test {
protected:
    KeyQueue queue;

    std::vector<std::string> keys() const { return {queue.keys.begin(), queue.keys.end()}; }
};

TEST_F(KeyQueueTest, ModifiersHeldAtTheFocusGainAreNoPressesNorAreTheirRepeatsOrReleases)
{
    const KeyEvent super = key(SDLK_LGUI, SDL_SCANCODE_LGUI, KMOD_LGUI);
    const KeyEvent shift = key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    // SDL puts the made-up key-downs before or after the focus gain.
    collectInputEvents(queue, {down(super), focusGained, down(shift)});
    collectInputEvents(queue, {down(super)});  // held on: a repeat
    collectInputEvents(queue, {up(super), up(shift)});
    EXPECT_TRUE(keys().empty());

    // Pressed again once the window is up, they count.
    collectInputEvents(queue, {down(super), up(super), down(shift)});
    EXPECT_EQ(keys(), (std::vector<std::string>{special(SDL_SCANCODE_LGUI), special(SDL_SCANCODE_LSHIFT)}));
}

TEST_F(KeyQueueTest, KeysAroundAFocusGainThatAreNoHeldModifiersCount)
{
    // A letter is never made up at a focus gain; a modifier that comes in a
    // batch without one is a press.
    collectInputEvents(queue, {focusGained, down(key('a', SDL_SCANCODE_A))});
    collectInputEvents(queue, {down(key(SDLK_LCTRL, SDL_SCANCODE_LCTRL))});
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", special(SDL_SCANCODE_LCTRL)}));
}

TEST_F(KeyQueueTest, AKeyHeldThroughAWindowChangeStaysNoPress)
{
    const KeyEvent ctrl = key(SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL);
    collectInputEvents(queue, {focusGained, down(ctrl)});
    // The old window closes (SDL releases every key), the new one gets the
    // focus while the key is still down.
    collectInputEvents(queue, {up(ctrl)});
    collectInputEvents(queue, {down(ctrl), focusGained});
    EXPECT_TRUE(keys().empty());
}

TEST_F(KeyQueueTest, ACloseRequestStaysOnceItCameFromAnyWindow)
{
    collectInputEvents(queue, {down(key('x', SDL_SCANCODE_X)), closeRequest});
    collectInputEvents(queue, {focusGained});  // the next episode's window
    collectInputEvents(queue, {});
    EXPECT_TRUE(queue.closeRequested);
    EXPECT_EQ(keys(), (std::vector<std::string>{"x"}));
}

TEST_F(KeyQueueTest, ScancodesOutsideTheTableAreKeysAndNeverIndexIt)
{
    collectInputEvents(queue, {focusGained, down({SDLK_LSHIFT, -1, 0}), down({SDLK_LSHIFT, 600, 0}), up({'a', 9999, 0})});
    EXPECT_EQ(keys().size(), 2u);
}

}  // namespace

TEST_F(KeyQueueTest, AKeyThatAnotherClientTookCountsEvenAtAFocusGain)
{
    const InputEvent elsewhere{InputKind::KeyElsewhere, {}};
    collectInputEvents(queue, {focusGained, elsewhere});
    collectInputEvents(queue, {elsewhere});
    EXPECT_EQ(keys(), (std::vector<std::string>{keyElsewhereText, keyElsewhereText}));
}
