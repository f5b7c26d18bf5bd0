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
inline constexpr std::uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                               VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
                               VK_ESCAPE = 0x1B, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
                               VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D,
                               VK_DELETE = 0x2E, VK_0 = 0x30, VK_9 = 0x39, VK_A = 0x41, VK_Z = 0x5A, VK_LWIN = 0x5B,
                               VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_F1 = 0x70,
                               VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
inline constexpr std::uint32_t RIGHT_ALT_PRESSED = 0x0001, LEFT_ALT_PRESSED = 0x0002, RIGHT_CTRL_PRESSED = 0x0004,
                               LEFT_CTRL_PRESSED = 0x0008, SHIFT_PRESSED = 0x0010, NUMLOCK_ON = 0x0020,
                               ENHANCED_KEY = 0x0100;
}  // namespace keys

// True for a key press that yields a character or a special-key code (function, cursor and
// editing keys, Enter, Escape and the like), and for the release of Alt that completes a
// character typed as Alt plus keypad digits. Modifier and lock keys, Pause, the Windows keys,
// the Menu key and the keypad digits of an Alt code yield nothing.
bool key_ends_wait(const KeyEvent& event) noexcept;

}  // namespace tessolan
