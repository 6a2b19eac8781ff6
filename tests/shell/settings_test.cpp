/*
 * Tests the settings text in both directions: parseSettings turns it into a GameSettings, and
 * formatSettings writes one back as a line. Reading is lenient about layout and strict about
 * values, so a table of accepted layouts stands beside a list of refusals. Writing has one exact
 * form, compared byte for byte. parseSettings returns whether it succeeded and hands back the
 * values and the error text through its arguments.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

namespace {

struct SettingsCase {
    const char* text;
    GameSettings expected;
};

class ReadsSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(ReadsSettings, FiveNumbersInFileOrder) {
    GameSettings values;
    std::string error;
    // An ASSERT, because the fields mean nothing after a refusal.
    ASSERT_TRUE(parseSettings(GetParam().text, values, error)) << error;
    const GameSettings& e = GetParam().expected;
    EXPECT_EQ(values.pointsToWin, e.pointsToWin);
    EXPECT_EQ(values.scoreDisplay, e.scoreDisplay);
    EXPECT_EQ(values.itemFrequency, e.itemFrequency);
    EXPECT_EQ(values.specialsOn, e.specialsOn);
    EXPECT_EQ(values.reservedSetting, e.reservedSetting);
}

// Commas, spaces and line ends all separate numbers, alone or together. Whatever follows the fifth
// number is ignored, even "junk". A negative first number is accepted here; the range of a setting
// is not the parser's concern.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadsSettings,
    testing::Values(SettingsCase{"10,1,75,1,0\r\n", {10, 1, 75, 1, 0}},
                    SettingsCase{"10\r\n1\r\n75\r\n1\r\n0\r\n", {10, 1, 75, 1, 0}},
                    SettingsCase{"10 1 75 1 0", {10, 1, 75, 1, 0}},
                    SettingsCase{"  10, 1 ,75,1,0", {10, 1, 75, 1, 0}},
                    SettingsCase{"10,1,75,1,0", {10, 1, 75, 1, 0}},
                    SettingsCase{"20,0,150,0,7\r\n", {20, 0, 150, 0, 7}},
                    SettingsCase{"-5,1,1,1,0,99,junk", {-5, 1, 1, 1, 0}},
                    // A DOS end-of-file mark ends the text, wherever it stands.
                    SettingsCase{"10,1,75,1,0\x1a", {10, 1, 75, 1, 0}},
                    SettingsCase{"10,1,75,1,0\r\n\x1a\x1a", {10, 1, 75, 1, 0}},
                    SettingsCase{"+10,1,+75,1,0", {10, 1, 75, 1, 0}}));

TEST(Settings, RefusesTooFewNumbersAndBadValues) {
    GameSettings values;
    std::string error;
    EXPECT_FALSE(parseSettings("10,1,75,1\r\n", values, error));
    EXPECT_NE(error.find("4 numbers"), std::string::npos) << error;
    EXPECT_FALSE(parseSettings("10,1,7.5,1,0", values, error));
    EXPECT_NE(error.find("'7.5'"), std::string::npos) << error;
    EXPECT_FALSE(parseSettings("10,1,75,1,40000", values, error));
    EXPECT_FALSE(parseSettings("10,,75,1,0", values, error));
    EXPECT_FALSE(parseSettings("", values, error));
    // The end mark stands after the second number, so the three behind it do not count and the
    // error says "2 numbers".
    EXPECT_FALSE(parseSettings("10,1\x1a,75,1,0", values, error));
    EXPECT_NE(error.find("2 numbers"), std::string::npos) << error;
    EXPECT_FALSE(parseSettings("10,1,+-75,1,0", values, error));
    EXPECT_FALSE(parseSettings("10,1,++75,1,0", values, error));
    // A control character in a value is shown, not printed raw.
    EXPECT_FALSE(parseSettings("10,1,7\x05,1,0", values, error));
    EXPECT_NE(error.find("'7\\x05'"), std::string::npos) << error;
}

TEST(Settings, WritesTheExactLine) {
    // The line ends with CR and LF, and has commas without spaces.
    EXPECT_EQ(formatSettings({10, 1, 75, 1, 0}), "10,1,75,1,0\r\n");
    EXPECT_EQ(formatSettings({20, 1, 75, 0, 0}), "20,1,75,0,0\r\n");
    EXPECT_EQ(formatSettings({-3, 0, 1, 0, 0}), "-3,0,1,0,0\r\n");
}

}  // namespace
