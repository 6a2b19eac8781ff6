// The key map, controls.ini: the defaults as printed read back as no change at all, lines move
// keys and pad buttons, and each bad line is one fault naming the file and the line, its key
// keeping its default, while the good lines around it still count.
#include "shell/platform/host/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform/host/files.h"
#include "support/test_data.h"

namespace {

TEST(KeyMap, TheDefaultsAsPrintedReadBackAsNoChange) {
    const ControlsRead read = parseControls(defaultControlsText(), "controls.ini");
    EXPECT_EQ(read.faults, std::vector<std::string>{});
    EXPECT_EQ(read.controls, Controls{});
}

TEST(KeyMap, LinesMoveKeysAndButtons) {
    const ControlsRead read = parseControls(
        "# my keys\n"
        "[Player 1]\n"
        "up = i    # by place\n"
        "  drop=Space\n"
        "[player 2]\r\n"
        "special = ;\r\n"
        "left = Left\n"
        "[pad]\n"
        "Back = LeftShoulder\n"
        "A = b\n"
        "B = A\n",
        "controls.ini");
    EXPECT_EQ(read.faults, std::vector<std::string>{});
    const Controls expected{
        {{"I", TypedKey{'w', 0}}, {"Space", TypedKey{'q', 0}}, {";", TypedKey{' ', 0}}},
        {{PadButton::LeftShoulder, PadButton::Back},
         {PadButton::B, PadButton::A},
         {PadButton::A, PadButton::B}}};
    EXPECT_EQ(read.controls, expected);
}

struct BadLine {
    const char* text;
    const char* fault;
};

class BadLines : public testing::TestWithParam<BadLine> {};

// Each file's good lines still move their keys: S to up for player 1.
TEST_P(BadLines, AreRefusedWithTheirLineAndTheDefaultStays) {
    const std::string text = std::string("[player 1]\nup = S\n") + GetParam().text;
    const ControlsRead read = parseControls(text, "/home/p/controls.ini");
    ASSERT_EQ(read.faults.size(), 1u);
    EXPECT_EQ(read.faults[0], GetParam().fault);
    ASSERT_FALSE(read.controls.keys.empty());
    EXPECT_EQ(read.controls.keys.front(), (std::pair<std::string, TypedKey>{"S", {'w', 0}}));
    EXPECT_EQ(read.controls.keys.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadLines,
    testing::Values(
        BadLine{"down = S\n",
                "/home/p/controls.ini:3: S is given to player 1's up already (line 2)"},
        BadLine{"up = T\n",
                "/home/p/controls.ini:3: player 1's up is given twice (first on line 2)"},
        BadLine{"jump = J\n",
                "/home/p/controls.ini:3: unknown key 'jump': a player's keys are up, down, left, "
                "right, drop and special"},
        BadLine{"down = F5\n",
                "/home/p/controls.ini:3: unknown key 'F5': a key is a letter, a digit, one of ` - "
                "= [ ] \\ ; ' , . / or Space, Enter, Tab, Backspace, Up, Down, Left, Right"},
        BadLine{"down = Esc\n",
                "/home/p/controls.ini:3: unknown key 'Esc': a key is a letter, a digit, one of ` "
                "- = [ ] \\ ; ' , . / or Space, Enter, Tab, Backspace, Up, Down, Left, Right"},
        BadLine{"down S\n",
                "/home/p/controls.ini:3: a line is NAME = KEY, a section [NAME] or a comment"},
        BadLine{"[player 3]\ndown = X\n",
                "/home/p/controls.ini:3: unknown section [player 3]: the sections are [player 1], "
                "[player 2] and [pad]"},
        BadLine{"[pad\n", "/home/p/controls.ini:3: a section's name ends with ']'"},
        BadLine{"[pad]\nA = Z\n",
                "/home/p/controls.ini:4: unknown pad button 'Z': the buttons are A, B, X, Y, "
                "Back, Start, Up, Down, Left, Right, LeftShoulder and RightShoulder"},
        BadLine{"[pad]\nA = B\nX = B\n",
                "/home/p/controls.ini:5: B is given to the pad's A already (line 4)"},
        BadLine{"[player 2]\nup = \x1b[31m\n",
                "/home/p/controls.ini:4: unknown key '\\x1b[31m': a key is a letter, a digit, one "
                "of ` - = [ ] \\ ; ' , . / or Space, Enter, Tab, Backspace, Up, Down, Left, "
                "Right"}));

TEST(KeyMap, ALineBeforeAnySectionIsRefused) {
    const ControlsRead read = parseControls("up = W\n", "c.ini");
    EXPECT_EQ(read.faults, std::vector<std::string>{"c.ini:1: 'up' stands before any section"});
}

// The data folder's controls.ini, as the window reads it at its start: its good lines in force,
// each bad one a line on standard error; a folder without one, or a file too large, the defaults.
TEST(KeyMap, TheDataFoldersFileIsLoadedWithItsFaultsOnStandardError) {
    TestDataFolder data;
    setDataFolder(data.path());
    data.write("controls.ini", "[player 2]\ndrop = /\nspecial = /\n");
    testing::internal::CaptureStderr();
    loadControls();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "grall: " + data.file("controls.ini").string() +
                        ":3: / is given to player 2's drop already (line 2)\n");
    EXPECT_EQ(currentControls().keys,
              (std::vector<std::pair<std::string, TypedKey>>{{"/", TypedKey{KEY_ENTER, 0}}}));
    data.write("controls.ini", std::string(20000, '#'));
    testing::internal::CaptureStderr();
    loadControls();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the default controls are kept"),
              std::string::npos);
    EXPECT_EQ(currentControls(), Controls{});
    data.remove("controls.ini");
    loadControls();
    EXPECT_EQ(currentControls(), Controls{});
    setDataFolder(".");
}

}  // namespace
