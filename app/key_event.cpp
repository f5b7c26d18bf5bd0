#include "key_event.hpp"

namespace tessolan {

namespace {

using namespace keys;

bool in(std::uint16_t key, std::uint16_t first, std::uint16_t last) { return key >= first && key <= last; }

// Keys that yield a code even when the console gives no character for them, as with Ctrl+2 or
// the arrows.
bool yields_code(std::uint16_t key)
{
    return in(key, VK_F1, VK_F24) || in(key, VK_PRIOR, VK_DOWN) || key == VK_INSERT || key == VK_DELETE ||
           key == VK_CLEAR || key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB || key == VK_BACK ||
           in(key, VK_0, VK_9) || in(key, VK_A, VK_Z) || in(key, VK_NUMPAD0, VK_NUMPAD9);
}

// The keypad's digit keys: VK_NUMPAD0 to 9 with Num Lock on, the cursor codes of the same keys
// (not the separate cursor block, which is "enhanced") with Num Lock off.
bool keypad_digit(const KeyEvent& event)
{
    if (in(event.virtual_key, VK_NUMPAD0, VK_NUMPAD9)) {
        return true;
    }
    const bool keypad_cursor = in(event.virtual_key, VK_PRIOR, VK_DOWN) || event.virtual_key == VK_INSERT ||
                               event.virtual_key == VK_CLEAR;
    return keypad_cursor && (event.control_keys & ENHANCED_KEY) == 0;
}

bool alt_held(const KeyEvent& event) { return (event.control_keys & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0; }

}  // namespace

bool key_ends_wait(const KeyEvent& event) noexcept
{
    if (!event.key_down) {
        // An Alt code's character comes with the release of Alt.
        return event.virtual_key == VK_MENU && event.character != 0;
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
