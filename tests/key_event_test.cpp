// Which console key events end the wait for a key.

#include "app/key_event.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessolan {
namespace {

using namespace keys;

// One console event with the verdict expected for it. The name doubles as the test's name, so it
// must be unique and made of letters, digits and underscores.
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

// Builds a key press. The braces fill KeyEvent by position, so the pressed flag, key, character
// and control state must stay in the order of its fields. A character of 0 stands for a press that
// brings no text.
KeyEvent down(std::uint16_t key, char32_t character = 0, std::uint32_t control = 0)
{
    return {true, key, character, control};
}
// The same for a release; just the leading flag differs.
KeyEvent up(std::uint16_t key, char32_t character = 0, std::uint32_t control = 0)
{
    return {false, key, character, control};
}

// Neighbouring cases differ in one detail that decides. KEY_LEFT with Alt and STATE_ENHANCED ends
// the wait, while KEY_END with Alt but without STATE_ENHANCED is a keypad digit being typed and
// does not. The enhanced state is not enough by itself: NumLock and the Windows keys carry it and
// still yield false. A missing character does not settle it either, as Ctrl with the 2 key has
// none and counts, while key 0xFF has none and does not. Function keys are counted from KEY_F1, so
// KEY_F1 + 11 is F12 and KEY_F1 + 4 is F5.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyClassification,
    ::testing::Values(
        // Characters.
        Key{"Letter", down(KEY_A, U'a'), true}, Key{"ShiftedLetter", down(KEY_A, U'A', STATE_SHIFT), true},
        Key{"Space", down(0x20, U' '), true}, Key{"NonAsciiCharacter", down(0xBA, U'\u00e9'), true},
        Key{"CtrlLetter", down(KEY_A, 0x01, STATE_LEFT_CTRL), true},
        Key{"AltLetter", down(KEY_A, U'a', STATE_LEFT_ALT), true},
        Key{"AltGrCharacter", down(0x51, U'@', STATE_LEFT_CTRL | STATE_RIGHT_ALT), true},
        Key{"KeypadDigitWithNumLock", down(KEY_NUMPAD0 + 7, U'7', STATE_NUMLOCK), true},
        Key{"CtrlDigitWithoutCharacter", down(KEY_0 + 2, 0, STATE_LEFT_CTRL), true},
        // Special keys.
        Key{"Enter", down(KEY_RETURN, U'\r'), true}, Key{"Escape", down(KEY_ESCAPE, 0x1B), true},
        Key{"Tab", down(KEY_TAB, U'\t'), true}, Key{"Backspace", down(KEY_BACK, 0x08), true},
        Key{"F1", down(KEY_F1), true}, Key{"F12", down(KEY_F1 + 11), true}, Key{"F24", down(KEY_F24), true},
        Key{"ArrowUp", down(KEY_UP, 0, STATE_ENHANCED), true},
        Key{"ArrowLeft", down(KEY_LEFT, 0, STATE_ENHANCED), true},
        Key{"Home", down(KEY_HOME, 0, STATE_ENHANCED), true},
        Key{"PageDown", down(KEY_NEXT, 0, STATE_ENHANCED), true},
        Key{"Insert", down(KEY_INSERT, 0, STATE_ENHANCED), true},
        Key{"Delete", down(KEY_DELETE, 0, STATE_ENHANCED), true},
        Key{"KeypadArrowWithoutNumLock", down(KEY_DOWN), true}, Key{"KeypadCentre", down(KEY_CLEAR), true},
        Key{"AltArrowOfTheCursorBlock", down(KEY_LEFT, 0, STATE_LEFT_ALT | STATE_ENHANCED), true},
        // Keys that yield no code alone.
        Key{"Shift", down(KEY_SHIFT, 0, STATE_SHIFT), false},
        Key{"Ctrl", down(KEY_CONTROL, 0, STATE_LEFT_CTRL), false},
        Key{"Alt", down(KEY_MENU, 0, STATE_LEFT_ALT), false}, Key{"CapsLock", down(KEY_CAPITAL), false},
        Key{"NumLock", down(KEY_NUMLOCK, 0, STATE_ENHANCED), false},
        Key{"ScrollLock", down(KEY_SCROLL), false}, Key{"Pause", down(KEY_PAUSE), false},
        Key{"LeftWindows", down(KEY_LWIN, 0, STATE_ENHANCED), false},
        Key{"RightWindows", down(KEY_RWIN, 0, STATE_ENHANCED), false},
        Key{"Menu", down(KEY_APPS, 0, STATE_ENHANCED), false}, Key{"UnknownKey", down(0xFF), false},
        // Alt plus keypad digits: the digits do not count, the release of Alt with the character does.
        Key{"AltKeypadDigitWithNumLock", down(KEY_NUMPAD0 + 6, 0, STATE_LEFT_ALT | STATE_NUMLOCK), false},
        Key{"AltKeypadDigitWithoutNumLock", down(KEY_END, 0, STATE_LEFT_ALT), false},
        Key{"AltKeypadInsertAsDigitZero", down(KEY_INSERT, 0, STATE_LEFT_ALT), false},
        Key{"AltReleasedWithCharacter", up(KEY_MENU, U'A'), true},
        Key{"AltReleasedWithoutCharacter", up(KEY_MENU), false},
        // Releases never count otherwise.
        Key{"LetterReleased", up(KEY_A, U'a'), false}, Key{"EnterReleased", up(KEY_RETURN, U'\r'), false},
        Key{"F5Released", up(KEY_F1 + 4), false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tessolan
