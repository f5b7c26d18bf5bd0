// Which console key events end the wait for a key.

#include "app/key_event.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessolan {
namespace {

using namespace keys;

struct Key {
    std::string name;
    KeyEvent event;
    bool ends_wait;
    friend void PrintTo(const Key& value, std::ostream* out) { *out << value.name; }
};

class KeyClassification : public ::testing::TestWithParam<Key> {};

TEST_P(KeyClassification, EndsTheWaitOnlyForKeysThatYieldACode)
{
    EXPECT_EQ(key_ends_wait(GetParam().event), GetParam().ends_wait);
}

KeyEvent down(std::uint16_t key, char32_t character = 0, std::uint32_t control = 0) { return {true, key, character, control}; }
KeyEvent up(std::uint16_t key, char32_t character = 0, std::uint32_t control = 0) { return {false, key, character, control}; }

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyClassification,
    ::testing::Values(
        // Characters.
        Key{"Letter", down(VK_A, U'a'), true}, Key{"ShiftedLetter", down(VK_A, U'A', SHIFT_PRESSED), true},
        Key{"Space", down(0x20, U' '), true}, Key{"NonAsciiCharacter", down(0xBA, U'\u00e9'), true},
        Key{"CtrlLetter", down(VK_A, 0x01, LEFT_CTRL_PRESSED), true},
        Key{"AltLetter", down(VK_A, U'a', LEFT_ALT_PRESSED), true},
        Key{"AltGrCharacter", down(0x51, U'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED), true},
        Key{"KeypadDigitWithNumLock", down(VK_NUMPAD0 + 7, U'7', NUMLOCK_ON), true},
        Key{"CtrlDigitWithoutCharacter", down(VK_0 + 2, 0, LEFT_CTRL_PRESSED), true},
        // Special keys.
        Key{"Enter", down(VK_RETURN, U'\r'), true}, Key{"Escape", down(VK_ESCAPE, 0x1B), true},
        Key{"Tab", down(VK_TAB, U'\t'), true}, Key{"Backspace", down(VK_BACK, 0x08), true},
        Key{"F1", down(VK_F1), true}, Key{"F12", down(VK_F1 + 11), true}, Key{"F24", down(VK_F24), true},
        Key{"ArrowUp", down(VK_UP, 0, ENHANCED_KEY), true}, Key{"ArrowLeft", down(VK_LEFT, 0, ENHANCED_KEY), true},
        Key{"Home", down(VK_HOME, 0, ENHANCED_KEY), true}, Key{"PageDown", down(VK_NEXT, 0, ENHANCED_KEY), true},
        Key{"Insert", down(VK_INSERT, 0, ENHANCED_KEY), true}, Key{"Delete", down(VK_DELETE, 0, ENHANCED_KEY), true},
        Key{"KeypadArrowWithoutNumLock", down(VK_DOWN), true}, Key{"KeypadCentre", down(VK_CLEAR), true},
        Key{"AltArrowOfTheCursorBlock", down(VK_LEFT, 0, LEFT_ALT_PRESSED | ENHANCED_KEY), true},
        // Keys that yield no code alone.
        Key{"Shift", down(VK_SHIFT, 0, SHIFT_PRESSED), false}, Key{"Ctrl", down(VK_CONTROL, 0, LEFT_CTRL_PRESSED), false},
        Key{"Alt", down(VK_MENU, 0, LEFT_ALT_PRESSED), false}, Key{"CapsLock", down(VK_CAPITAL), false},
        Key{"NumLock", down(VK_NUMLOCK, 0, ENHANCED_KEY), false}, Key{"ScrollLock", down(VK_SCROLL), false},
        Key{"Pause", down(VK_PAUSE), false}, Key{"LeftWindows", down(VK_LWIN, 0, ENHANCED_KEY), false},
        Key{"RightWindows", down(VK_RWIN, 0, ENHANCED_KEY), false}, Key{"Menu", down(VK_APPS, 0, ENHANCED_KEY), false},
        Key{"UnknownKey", down(0xFF), false},
        // Alt plus keypad digits: the digits do not count, the release of Alt with the character does.
        Key{"AltKeypadDigitWithNumLock", down(VK_NUMPAD0 + 6, 0, LEFT_ALT_PRESSED | NUMLOCK_ON), false},
        Key{"AltKeypadDigitWithoutNumLock", down(VK_END, 0, LEFT_ALT_PRESSED), false},
        Key{"AltKeypadInsertAsDigitZero", down(VK_INSERT, 0, LEFT_ALT_PRESSED), false},
        Key{"AltReleasedWithCharacter", up(VK_MENU, U'A'), true},
        Key{"AltReleasedWithoutCharacter", up(VK_MENU), false},
        // Releases never count otherwise.
        Key{"LetterReleased", up(VK_A, U'a'), false}, Key{"EnterReleased", up(VK_RETURN, U'\r'), false},
        Key{"F5Released", up(VK_F1 + 4), false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tessolan
