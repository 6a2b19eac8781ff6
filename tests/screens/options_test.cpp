#include "screens/options.h"

#include <gtest/gtest.h>

#include "screens/screen_replay.h"
#include "shell/settings.h"
#include "support/match_fixture.h"

namespace {

// Key-script names separated by blanks, one a tick from tick 1.
std::string oneKeyATick(const std::string& keys) {
    std::string script;
    int tick = 1;
    size_t at = 0;
    while (at < keys.size()) {
        size_t end = keys.find(' ', at);
        if (end == std::string::npos) end = keys.size();
        script += std::to_string(tick++) + " " + keys.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return script;
}

struct AnswerCase {
    const char* name;
    const char* keys;  // the last one is the key the screen waits for at the end
    const char* file;  // Defaults.set afterwards, without its CR LF
    const char* echoes;
};

class OptionsAnswers : public testing::TestWithParam<AnswerCase> {};

// Each answer lands in the settings and the file holds all five, the last always 0. The points
// start at "05" whatever they were (75 here); lower-case letters answer like upper-case ones and
// the echo is upper case; each question takes only its own keys.
TEST_P(OptionsAnswers, AreSavedAsTheFiveNumbers) {
    const AnswerCase& c = GetParam();
    ScreenFixture fx(oneKeyATick(c.keys), 1000);
    installReadableFont();
    settings = GameSettings{75, 0, 1, 0, 9};
    ASSERT_EQ(fx.run(showOptions), -1);
    EXPECT_EQ(fx.data.read("Defaults.set"), std::string(c.file) + "\r\n");
    EXPECT_EQ(formatSettings(settings), std::string(c.file) + "\r\n") << "the settings themselves";
    const int echoY[] = {60, 90, 110};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(readTextIn(fx.screen(), 150, echoY[i], 1, 30), std::string(1, c.echoes[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OptionsAnswers,
    testing::Values(
        AnswerCase{"TwentyBarSometimesOff", "Right Right Enter B S F Space", "20,1,75,0,0", "BSF"},
        AnswerCase{"LeftOn05WrapsTo75", "Left Enter p n o x", "75,0,1,1,0", "PNO"},
        AnswerCase{"RightOn75WrapsTo05", "Right Right Right Right Right Enter b r o Enter",
                   "5,1,150,1,0", "BRO"},
        AnswerCase{"EnterWithoutAMoveGives5", "Enter b o f Space", "5,1,50,0,0", "BOF"},
        AnswerCase{"OAnswersOftenThenOn", "Left Left Enter b o o Space", "50,1,50,1,0", "BOO"},
        AnswerCase{"OtherKeysAreIgnored",
                   "b Up 7 Right Enter Enter Left Right p Enter b Down x r s Enter n f Space",
                   "10,0,150,0,0", "PRF"}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture: the backdrop over the whole screen, the captions in order, the highlight box
// around the confirmed number; a move wipes the old box through presentFrame.
TEST(Options, DrawsTheQuestionsAndFramesTheConfirmedNumber) {
    ScreenFixture fx(oneKeyATick("Right Right Left Enter b s"), 1000, {2, 4});
    installReadableFont();
    fx.data.write("Defaults.set", "50,0,1,0,0\r\n");
    EXPECT_EQ(fx.run(showOptions), EXIT_MAX_TICKS) << "waits for the last answer";
    const FrameBuffer& screen = fx.screen();
    struct Caption {
        int x, y, colour;
        const char* text;
    };
    const Caption captions[] = {{130, 10, 155, "Options"},
                                {90, 20, 30, "Number of points"},
                                {82, 32, 30, "05  10  20  50  75"},
                                {100, 50, 30, "(B)ar/(P)oints"},
                                {150, 60, 30, "B"},
                                {100, 70, 30, "Item Frequency"},
                                {5, 80, 30, "(N)ever  (R)arely  (S)ometimes  (O)ften"},
                                {150, 90, 30, "S"},
                                {85, 100, 30, "Specials (O)n/O(f)f"}};
    for (const Caption& c : captions) {
        EXPECT_EQ(
            readTextIn(screen, c.x, c.y, static_cast<int>(std::string(c.text).size()), c.colour),
            c.text);
    }
    EXPECT_EQ(readTextIn(screen, 150, 110, 1, 30), " ");
    const uint8_t backdrop = sheetColour("BackDrop.Spr");
    EXPECT_TRUE(boxIs(screen, 10, 130, 300, 60, backdrop)) << "ten columns, six rows";
    EXPECT_EQ(pixelAt(screen, 9, 130), 0);
    // The box frames "10", x = 113: (113, 30) to (130, 40).
    for (auto [x, y] : {std::pair{113, 30}, {130, 30}, {113, 40}, {130, 40}, {120, 30}}) {
        EXPECT_EQ(pixelAt(screen, x, y), 155) << x << "," << y;
    }
    for (int x : {81, 145}) EXPECT_EQ(pixelAt(screen, x, 30), backdrop) << "old box wiped";
    EXPECT_EQ(pixelAt(fx.shot(2), 113, 30), 155) << "after the first Right";
    EXPECT_EQ(pixelAt(fx.shot(2), 81, 30), backdrop);
    EXPECT_EQ(pixelAt(fx.shot(4), 113, 30), 155) << "back after the Left";
    EXPECT_EQ(pixelAt(fx.shot(4), 145, 30), backdrop);
    EXPECT_EQ(settings.pointsToWin, 10);
    EXPECT_EQ(settings.scoreDisplay, 1);
    EXPECT_EQ(settings.itemFrequency, 75);
    EXPECT_EQ(fx.data.read("Defaults.set"), "50,0,1,0,0\r\n") << "written after all four only";
}

// The file is written once the fourth answer is in; the screen then waits for any key.
TEST(Options, WritesBeforeTheLastKey) {
    ScreenFixture fx(oneKeyATick("Enter b n f"), 1000);
    EXPECT_EQ(fx.run(showOptions), EXIT_MAX_TICKS);
    EXPECT_EQ(fx.data.read("Defaults.set"), "5,1,1,0,0\r\n");
}

}  // namespace
