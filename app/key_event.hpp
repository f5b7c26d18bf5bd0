#pragma once

// Which console key events end the wait for a key. The fields and codes are those of a Windows
// console's KEY_EVENT_RECORD, so the rules can be tested on every platform.

#include <cstdint>

namespace tessolan {

struct KeyEvent {
    bool key_down = true;
    std::uint16_t virtual_key = 0;
    char32_t character = 0;  // 0: the key yields no character
    std::uint32_t control_keys = 0;
};

// Windows virtual-key codes and control-key state bits.
namespace keys {
inline constexpr std::uint16_t KEY_BACK = 0x08, KEY_TAB = 0x09, KEY_CLEAR = 0x0C, KEY_RETURN = 0x0D,
                               KEY_SHIFT = 0x10, KEY_CONTROL = 0x11, KEY_MENU = 0x12, KEY_PAUSE = 0x13,
                               KEY_CAPITAL = 0x14, KEY_ESCAPE = 0x1B, KEY_PRIOR = 0x21, KEY_NEXT = 0x22,
                               KEY_END = 0x23, KEY_HOME = 0x24, KEY_LEFT = 0x25, KEY_UP = 0x26,
                               KEY_DOWN = 0x28, KEY_INSERT = 0x2D, KEY_DELETE = 0x2E, KEY_0 = 0x30,
                               KEY_9 = 0x39, KEY_A = 0x41, KEY_Z = 0x5A, KEY_LWIN = 0x5B, KEY_RWIN = 0x5C,
                               KEY_APPS = 0x5D, KEY_NUMPAD0 = 0x60, KEY_NUMPAD9 = 0x69, KEY_F1 = 0x70,
                               KEY_F24 = 0x87, KEY_NUMLOCK = 0x90, KEY_SCROLL = 0x91;
inline constexpr std::uint32_t STATE_RIGHT_ALT = 0x0001, STATE_LEFT_ALT = 0x0002, STATE_LEFT_CTRL = 0x0008,
                               STATE_SHIFT = 0x0010, STATE_NUMLOCK = 0x0020, STATE_ENHANCED = 0x0100;
}  // namespace keys

// True for a key press that yields a character or a special-key code (function, cursor and
// editing keys, Enter, Escape and the like), and for the release of Alt that completes a
// character typed as Alt plus keypad digits. Modifier and lock keys, Pause, the Windows keys,
// the Menu key and the keypad digits of an Alt code yield nothing.
bool key_ends_wait(const KeyEvent& event) noexcept;

}  // namespace tessolan
