// The page's keys: what each browser key event types into the PC's keyboard buffer.
#include "shell/platform/browserkeys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Runs a table of browser key events through browserKey and compares each answer with the key code
// expected for it. A KeyCase holds one event, meaning its key string and three modifier flags,
// along with the answer and the name its test gets. The instantiation at the end feeds the rows
// one by one to the single test body. An expected std::nullopt says that the event types nothing.
struct KeyCase {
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
    // The braces fill the event by position: key, ctrl, alt, meta. Comparing with the optional
    // catches both mistakes, a key typed where none is expected and none where one is.
    EXPECT_EQ(browserKey(BrowserKeyEvent{c.key, c.ctrl, c.alt, c.meta}), c.typed);
}

// Braces refuse to narrow a char to uint8_t, hence the cast.
constexpr TypedKey ch(char c) {
    return TypedKey{static_cast<uint8_t>(c), 0};
}

// Ctrl and Alt together still type a character ("@" gives '@'), yet either alone with a letter, or
// both with an arrow, gives nothing.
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

}  // namespace
