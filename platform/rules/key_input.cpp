/*
 * Turns batches of window events into a queue of key texts that polls take from the front. Each
 * batch is searched for a focus gain before its events are handled, and modifiers found down with
 * it are marked by scancode until their release, a mark that outlives the batch. Clearing the keys
 * leaves the close request and the marks alone.
 */
#include "platform/rules/key_input.h"

#include <algorithm>
#include <cstring>

#include <SDL_keycode.h>

KeyQueue keyQueue;

std::string keyText(const KeyEvent& key)
{
    const std::int32_t sym = key.sym;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    const bool caps = (key.mod & KMOD_CAPS) != 0;
    const bool control = (key.mod & KMOD_CTRL) != 0;
    if (sym >= 'a' && sym <= 'z') {
        if (control) {
            // The low five bits give the control character: c is 0x63 and becomes 0x03. Ctrl wins
            // over Shift and Caps Lock.
            return std::string(1, static_cast<char>(sym & 0x1F));
        }
        // Shift and Caps Lock cancel each other: both together give a lower-case letter.
        return std::string(1, static_cast<char>(shift != caps ? sym - 'a' + 'A' : sym));
    }
    if (sym > 0 && sym < 128) {
        static const char unshifted[] = "1234567890-=[]\\;',./`";
        static const char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
        char c = static_cast<char>(sym);
        if (shift) {
            // The two tables match by index: 2 is at index 1 of the first, and index 1 of the
            // second is @.
            if (const char* at = std::strchr(unshifted, c); at != nullptr) {
                c = shifted[at - unshifted];
            }
        }
        return std::string(1, c);
    }
    // Every other key, modifiers included: two characters.
    return std::string{'\0', static_cast<char>(key.scancode & 0xFF)};
}

bool isModifierKey(const KeyEvent& key)
{
    switch (key.sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
        return true;
    default:
        return false;
    }
}

namespace {

bool validScancode(const KeyEvent& key)
{
    return key.scancode >= 0 && static_cast<std::size_t>(key.scancode) < scancodeCount;
}

}  // namespace

void collectInputEvents(KeyQueue& queue, const std::vector<InputEvent>& batch)
{
    // Looked up over the whole batch first, since a modifier's key-down may stand before the focus
    // gain in it.
    const bool focusGained = std::any_of(batch.begin(), batch.end(), [](const InputEvent& e) {
        return e.kind == InputKind::FocusGained;
    });
    for (const InputEvent& event : batch) {
        const bool known = validScancode(event.key);
        switch (event.kind) {
        case InputKind::KeyDown:
            if (known && focusGained && isModifierKey(event.key)) {
                queue.heldAtFocus[static_cast<std::size_t>(event.key.scancode)] = true;
            } else if (!known || !queue.heldAtFocus[static_cast<std::size_t>(event.key.scancode)]) {
                queue.keys.push_back(keyText(event.key));
            }
            break;
        case InputKind::KeyUp:
            if (known) {
                queue.heldAtFocus[static_cast<std::size_t>(event.key.scancode)] = false;
            }
            break;
        case InputKind::CloseRequest:
            queue.closeRequested = true;
            break;
        case InputKind::KeyElsewhere:
            queue.keys.push_back(keyElsewhereText);
            break;
        case InputKind::FocusGained:
            break;
        }
    }
}

void collectInput(const std::vector<InputEvent>& batch)
{
    collectInputEvents(keyQueue, batch);
}

std::string drainOldestKey()
{
    if (keyQueue.keys.empty()) {
        return "";
    }
    std::string key = std::move(keyQueue.keys.front());
    keyQueue.keys.pop_front();
    return key;
}

void dropWaitingKeys()
{
    keyQueue.keys.clear();
}
