// What the window system's keyboard and window events mean to the program:
// the text a key poll gives for a key, and which key-down events are
// presses by the user. Pure procedures over the key queue's state, so the
// SDL event pump only translates events and every rule here is tested.
//
// Three rules beyond the text of a key:
// - A close request never gets lost. Once one has come, from the episode's
//   window or from one that has already been replaced, it stays waiting, so
//   every later poll gives it.
// - A key that is already held when a window gets the keyboard focus is no
//   press by the user. When a window gains the focus, SDL makes up a
//   key-down for every modifier (Shift, Ctrl, Alt, Super, AltGr) that is
//   down at that moment, in the same batch of events as the focus gain; the
//   program was perhaps started by a hotkey such as Super+L. Such a key
//   is dropped, and so is every repeat of it until it is released; its
//   release gives nothing either. Pressed again, it counts.
// - Every other key-down is a key, whichever window took it: a key taken by
//   the previous episode's window just before it closed waits and ends the
//   program at the next check. A key press that went to another client
//   (which held the keyboard grab) is a key too: a real press, never one
//   made up at a focus gain.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// One key as SDL reports it: its key code (SDL_Keycode), its scancode
// (SDL_Scancode, below 512) and the modifier state (SDL_Keymod) with it.
struct KeyEvent {
    std::int32_t sym;
    std::int32_t scancode;
    std::uint16_t mod;
};

enum class InputKind {
    KeyDown,
    KeyUp,
    FocusGained,   // the episode's window got the keyboard focus
    CloseRequest,  // the window manager asked a window of ours to close, or SDL's quit
    KeyElsewhere,  // the user pressed a key that another client took (its grab)
};

struct InputEvent {
    InputKind kind;
    KeyEvent key;  // for KeyDown and KeyUp
};

inline constexpr std::size_t scancodeCount = 512;

struct KeyQueue {
    std::deque<std::string> keys;                   // key texts in the order they arrived
    bool closeRequested = false;                    // a close request came; it stays
    std::array<bool, scancodeCount> heldAtFocus{};  // keys down when a window got the focus, not yet released
};

extern KeyQueue keyQueue;  // the program's key queue; changed only through the procedures below

// The text of a key: one character for a character key (letters with Shift
// and Caps Lock, Ctrl+letter as its control character, digits and
// punctuation through the US layout's Shift), two for every other key,
// modifiers included: a 0 byte, then the scancode's low byte.
std::string keyText(const KeyEvent& key);

// True for the keys SDL reports as held at a focus gain: Shift, Ctrl, Alt,
// Super on either side, and AltGr (mode switch).
bool isModifierKey(const KeyEvent& key);

// Adds one batch of events, as one pump of the window system gave them, to
// the queue.
void collectInputEvents(KeyQueue& queue, const std::vector<InputEvent>& batch);

// The same for the program's key queue.
void collectInput(const std::vector<InputEvent>& batch);

// The oldest waiting key of the program's queue, taken out; "" when none.
std::string drainOldestKey();

// Drops every waiting key of the program's queue (a close request stays).
void dropWaitingKeys();

// The text a close request reads as at a key poll, a special key; a
// termination signal and the end of a host's window read so too.
inline const std::string closeKeyText("\0Q", 2);

// The text of a key that another client took: two characters, as any key
// that is no character.
inline const std::string keyElsewhereText("\0\0", 2);
