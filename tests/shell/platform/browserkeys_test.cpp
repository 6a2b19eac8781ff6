// The page's keys: what each browser key event types into the PC's keyboard buffer.
#include "shell/platform/host/browserkeys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/platform/host/controls.h"
#include "shell/startup.h"

namespace {

// Checks the translation of browser key events into typed keys in two parameterised suites. The
// first passes only a key name and modifiers to browserKey, so the result rests on the character
// the layout gives. The second also passes the key's place and Shift to browserGameKey, whose
// answer depends on two global settings, so its fixture resets state around each case. In both, an
// empty optional means that the event types nothing.
struct KeyCase {
    // Becomes part of the test's name, so it must be unique and hold no spaces or punctuation.
    std::string name;
    std::string key;
    bool ctrl;
    bool alt;
    bool meta;
    std::optional<TypedKey> typed;
};

class BrowserKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(BrowserKeys, TypeThePcsCode) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(browserKey(BrowserKeyEvent{c.key, c.ctrl, c.alt, c.meta}), c.typed);
}

// A plain character has its code in the first byte and 0 in the second; an extended key is the
// reverse, as in TypedKey{0, 'H'} for Up.
constexpr TypedKey ch(char c) {
    return TypedKey{static_cast<uint8_t>(c), 0};
}

// Ctrl and Alt together are how AltGr arrives, so "@" with both is typed, while either one alone
// with a letter types nothing. That exception covers characters only: ArrowLeft with both still
// types nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, BrowserKeys,
    testing::Values(
        KeyCase{"LowerCase", "q", false, false, false, ch('q')},
        KeyCase{"UpperCaseAsTheLayoutGivesIt", "Q", false, false, false, ch('Q')},
        KeyCase{"Digit", "1", false, false, false, ch('1')},
        KeyCase{"Space", " ", false, false, false, ch(' ')},
        KeyCase{"Backquote", "`", false, false, false, ch('`')},
        KeyCase{"Tilde", "~", false, false, false, ch('~')},
        KeyCase{"Enter", "Enter", false, false, false, TypedKey{KEY_ENTER, 0}},
        KeyCase{"Escape", "Escape", false, false, false, TypedKey{KEY_ESC, 0}},
        KeyCase{"Tab", "Tab", false, false, false, TypedKey{KEY_TAB, 0}},
        KeyCase{"Backspace", "Backspace", false, false, false, TypedKey{KEY_BACKSPACE, 0}},
        KeyCase{"Up", "ArrowUp", false, false, false, extendedKey('H')},
        KeyCase{"Down", "ArrowDown", false, false, false, extendedKey('P')},
        KeyCase{"Left", "ArrowLeft", false, false, false, extendedKey('K')},
        KeyCase{"Right", "ArrowRight", false, false, false, extendedKey('M')},
        KeyCase{"AltGrCharacter", "@", true, true, false, ch('@')},
        KeyCase{"CtrlLetterIsTheBrowsers", "r", true, false, false, std::nullopt},
        KeyCase{"AltLetterIsTheBrowsers", "f", false, true, false, std::nullopt},
        KeyCase{"MetaLetterIsTheSystems", "q", false, false, true, std::nullopt},
        KeyCase{"AltEnterIsFullScreen", "Enter", false, true, false, std::nullopt},
        KeyCase{"CtrlAltArrowIsTheSystems", "ArrowLeft", true, true, false, std::nullopt},
        KeyCase{"FunctionKey", "F5", false, false, false, std::nullopt},
        KeyCase{"Modifier", "Shift", false, false, false, std::nullopt},
        KeyCase{"DeadKey", "Dead", false, false, false, std::nullopt},
        KeyCase{"NotAscii", "\xc3\xa9", false, false, false, std::nullopt},
        KeyCase{"Delete", "Delete", false, false, false, std::nullopt}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// The page's keys by place: KeyboardEvent.code where a US keyboard has the key, whatever the
// layout's KeyboardEvent.key, while the players' keys are in force.
struct PlaceCase {
    // Free text shown when a case fails; unlike KeyCase's name it is no part of the test's name,
    // so spaces are fine.
    const char* what;
    bool playersKeys;
    bool byLetter;
    BrowserKeyEvent event;
    std::optional<TypedKey> typed;
};

class BrowserKeysByPlace : public testing::TestWithParam<PlaceCase> {
  protected:
    void SetUp() override { resetAllState(); }
    // The choice of keys by letter is put back explicitly, so a case that turns it on can't affect
    // later tests.
    void TearDown() override {
        setKeysByLetter(false);
        resetAllState();
    }
};

TEST_P(BrowserKeysByPlace, TypeTheUsKeyThere) {
    const PlaceCase& c = GetParam();
    // Only switched on here; a case without the players' keys relies on the reset in SetUp.
    if (c.playersKeys) setSoloKeys(true);
    setKeysByLetter(c.byLetter);
    // An EXPECT rather than an ASSERT, so a mismatch still reaches the line that switches the
    // players' keys off.
    EXPECT_EQ(browserGameKey(c.event), c.typed) << c.what;
    setSoloKeys(false);
}

// Event fields run key, Ctrl, Alt, Meta, code, Shift. With the players' keys on, "z" at KeyW gives
// w, and W with Shift; with them off, or by letter, the same event stays z.
INSTANTIATE_TEST_SUITE_P(
    Azerty, BrowserKeysByPlace,
    testing::Values(
        PlaceCase{"z at W's place is w", true, false, {"z", false, false, false, "KeyW"}, ch('w')},
        PlaceCase{"shifted, W", true, false, {"Z", false, false, false, "KeyW", true}, ch('W')},
        PlaceCase{"e acute at 2's place is 2",
                  true,
                  false,
                  {"\xC3\xA9", false, false, false, "Digit2"},
                  ch('2')},
        PlaceCase{"the title takes z", false, false, {"z", false, false, false, "KeyW"}, ch('z')},
        PlaceCase{"the title takes the shifted 2",
                  false,
                  false,
                  {"2", false, false, false, "Digit2", true},
                  ch('2')},
        PlaceCase{"by letter, z", true, true, {"z", false, false, false, "KeyW"}, ch('z')},
        PlaceCase{"Ctrl leaves the browser's",
                  true,
                  false,
                  {"z", true, false, false, "KeyW"},
                  std::nullopt},
        PlaceCase{"the arrow keys by place",
                  true,
                  false,
                  {"ArrowUp", false, false, false, "ArrowUp"},
                  TypedKey{0, 'H'}}));

}  // namespace
