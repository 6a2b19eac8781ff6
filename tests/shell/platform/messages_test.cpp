// Text from outside as a message quotes it: one clean line whatever the bytes.
#include "shell/platform/host/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins down how text is made fit for a message. A table of inputs and expected results drives the
// first test of shownText, and plain tests cover its length limit and the related shownPath and
// oneLine. Control characters, invisible or reordering code points and broken UTF-8 must come out
// as visible escapes, while readable text passes unchanged. The three functions differ in what
// else they do: shownText cuts, shownPath keeps the full length, and oneLine accepts text that
// already holds escapes.
struct ShownCase {
    const char* name;
    std::string text;
    std::string shown;
};

class ShownText : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, KeepsWhatATerminalShowsAsItselfAndEscapesTheRest) {
    EXPECT_EQ(shownText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ShownText,
    testing::Values(ShownCase{"Plain", "Jump 12 '#'", "Jump 12 '#'"},
                    ShownCase{"EscapeSequence", "\x1b[2J\x1b]0;title\x07",
                              "\\x1b[2J\\x1b]0;title\\x07"},
                    ShownCase{"Nul", std::string("a\0b", 3), "a\\x00b"},
                    ShownCase{"LineEnds", "one\ntwo\r", "one\\x0atwo\\x0d"},
                    ShownCase{"TabAndDelete", "\t\x7f", "\\x09\\x7f"},
                    ShownCase{"Utf8Letters", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                              "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
                    ShownCase{"ByteOrderMark",
                              "\xEF\xBB\xBF"
                              "10 a",
                              "\\ufeff10 a"},
                    ShownCase{"C1ControlSequenceIntroducer",
                              "\xC2\x9B"
                              "2J",
                              "\\u009b2J"},
                    ShownCase{"RightToLeftOverride",
                              "ab\xE2\x80\xAE"
                              "cd",
                              "ab\\u202ecd"},
                    ShownCase{"LineSeparator",
                              "a\xE2\x80\xA8"
                              "b",
                              "a\\u2028b"},
                    ShownCase{"Utf16LittleEndian",
                              std::string("\xFF\xFE"
                                          "1\0",
                                          4),
                              "\\xff\\xfe1\\x00"},
                    ShownCase{"StrayContinuationByte",
                              "\x80"
                              "a",
                              "\\x80a"},
                    ShownCase{"CutSequence", "a\xE2\x82", "a\\xe2\\x82"},
                    ShownCase{"OverlongSlash", "\xC0\xAF", "\\xc0\\xaf"},
                    ShownCase{"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
                    ShownCase{"BeyondUnicode", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShownText, CutsALongTextAfterItsCharactersWithAnEllipsis) {
    EXPECT_EQ(shownText(std::string(60, 'x')), std::string(60, 'x'));
    EXPECT_EQ(shownText(std::string(61, 'x')), std::string(60, 'x') + "\xE2\x80\xA6");
    EXPECT_EQ(shownText(std::string(10'000'000, 'x')), std::string(60, 'x') + "\xE2\x80\xA6");
    // Characters are counted, not bytes: an escape or a letter of several bytes is one.
    std::string escapes;
    for (int i = 0; i < 70; ++i) escapes += "\x1b\xC3\xA9";
    std::string shown = shownText(escapes);
    // The 140 characters are cut to 60, which is 30 pairs of a four-byte escape and a two-byte
    // letter, plus three bytes of ellipsis: 183.
    EXPECT_EQ(shown.size(), 30 * (4 + 2) + 3);
    EXPECT_TRUE(shown.ends_with("\xC3\xA9\xE2\x80\xA6")) << shown;
    EXPECT_EQ(shownText("abcdef", 3), "abc\xE2\x80\xA6");
}

TEST(ShownPath, EscapesALineEndInAPathAndKeepsTheRestWhole) {
    EXPECT_EQ(shownPath("/tmp/two\nlines.keys"), "/tmp/two\\x0alines.keys");
    // At 407 characters this is far past the 60 at which shownText cuts by default.
    const std::string deep = "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + ".keys";
    EXPECT_EQ(shownPath(deep), deep);
}

TEST(OneLine, LeavesAShownMessageAsItIsAndMendsOneThatIsNot) {
    // The backslash here is a real character of an escape made earlier; escaping it again would
    // change the message.
    const std::string message = "bad key script /tmp/a.keys:3: unknown key '\\x1b[2J'";
    EXPECT_EQ(oneLine(message), message);
    EXPECT_EQ(oneLine("The following argument was not expected: a\nb\x1b"),
              "The following argument was not expected: a\\x0ab\\x1b");
}

}  // namespace
