#include "key_event.hpp"

namespace tessolan {

namespace {

using namespace keys;

bool in(std::uint16_t key, std::uint16_t first, std::uint16_t last) { return key >= first && key <= last; }

// Keys that yield a code even when the console gives no character for them, as with Ctrl+2 or
// the arrows.
bool yields_code(std::uint16_t key)
{
    return in(key, KEY_F1, KEY_F24) || in(key, KEY_PRIOR, KEY_DOWN) || key == KEY_INSERT ||
           key == KEY_DELETE || key == KEY_CLEAR || key == KEY_RETURN || key == KEY_ESCAPE ||
           key == KEY_TAB || key == KEY_BACK || in(key, KEY_0, KEY_9) || in(key, KEY_A, KEY_Z) ||
           in(key, KEY_NUMPAD0, KEY_NUMPAD9);
}

// The keypad's digit keys: KEY_NUMPAD0 to 9 with Num Lock on, the cursor codes of the same keys
// (not the separate cursor block, which is "enhanced") with Num Lock off.
bool keypad_digit(const KeyEvent& event)
{
    if (in(event.virtual_key, KEY_NUMPAD0, KEY_NUMPAD9)) {
        return true;
    }
    const bool keypad_cursor = in(event.virtual_key, KEY_PRIOR, KEY_DOWN) ||
                               event.virtual_key == KEY_INSERT || event.virtual_key == KEY_CLEAR;
    return keypad_cursor && (event.control_keys & STATE_ENHANCED) == 0;
}

bool alt_held(const KeyEvent& event)
{
    return (event.control_keys & (STATE_LEFT_ALT | STATE_RIGHT_ALT)) != 0;
}

}  // namespace

bool key_ends_wait(const KeyEvent& event) noexcept
{
    if (!event.key_down) {
        // An Alt code's character comes with the release of Alt.
        return event.virtual_key == KEY_MENU && event.character != 0;
    }
    if (event.character != 0) {
        return true;
    }
    if (alt_held(event) && keypad_digit(event)) {
        return false;  // a digit of an Alt code, still being typed
    }
    return yields_code(event.virtual_key);
}

}  // namespace tessolan
