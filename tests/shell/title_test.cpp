#include "shell/title.h"

#include <gtest/gtest.h>

#include "screens/screen_replay.h"
#include "support/match_fixture.h"

namespace {

// Run straight from tick 0, the title takes 90 ticks a character: the walks take no clock time,
// the twenty standing frames three ticks each, then the pause of 30. Character c's turn begins
// at tick 90 (c - 1); its standing frame i shows from tick 90 (c - 1) + 3 i + 1.
constexpr int64_t turnOf(int c) {
    return int64_t{90} * (c - 1);
}

bool showsColour(const FrameBuffer& screen, uint8_t colour) {
    for (uint8_t pixel : screen) {
        if (pixel == colour) return true;
    }
    return false;
}

bool showsSheet(const FrameBuffer& screen, const char* sheet) {
    for (int f = 0; f < 3; ++f) {
        if (showsColour(screen, sheetColour(sheet, f))) return true;
    }
    return false;
}

bool showsSelect(const FrameBuffer& screen) {
    return boxIs(screen, 12, 60, 10, 10, sheetColour("Back1.Spr"));
}

bool showsOptions(const FrameBuffer& screen) {
    // The options tile the whole screen with the backdrop and show no title letters.
    return boxIs(screen, 10, 160, 30, 30, sheetColour("BackDrop.Spr")) &&
           !showsColour(screen, sheetColour("GrallG.Spr"));
}

int runTitle(ScreenFixture& fx) {
    return fx.run([] { titleScreen(); });
}

TEST(Title, StaticPictureAndTheFirstCharacterStanding) {
    ScreenFixture fx("", 8, {7});
    installReadableFont();
    EXPECT_EQ(runTitle(fx), EXIT_MAX_TICKS);
    const FrameBuffer shot = fx.shot(7);
    struct Spot {
        const char* sheet;
        int x, y;
    };
    // Each letter at a point no later one covers; the second L is the same sheet.
    const Spot spots[] = {{"BackDrop.Spr", 12, 12}, {"BackDrop.Spr", 300, 170},
                          {"GrallG.Spr", 96, 81},   {"GrallR.Spr", 126, 123},
                          {"GrallA.Spr", 170, 95},  {"GrallL.Spr", 183, 123},
                          {"GrallL.Spr", 231, 81},  {"MONKEY.SPR", 153 + 29, 149}};
    for (const Spot& s : spots) {
        EXPECT_EQ(pixelAt(shot, s.x, s.y), sheetColour(s.sheet, s.sheet[0] == 'M' ? 2 : 0))
            << s.sheet << " at " << s.x << "," << s.y;
    }
    EXPECT_EQ(readTextIn(shot, 35, 190, 31, 25), " 1)Player   2)Player   O)ptions");
    EXPECT_EQ(readTextIn(shot, 105, 160, 20, 155), " SMOKING MONKEY     ")
        << "shown during the wait";
}

// Monkey walks 8 a frame from 1 and stands at 153; at walk speed 4 it stands at 149.
TEST(Title, TheIntroductionStandsAtTheFirstXPast145) {
    ScreenFixture fx("", 5, {4});
    roster[1].walkSpeed = 4;
    EXPECT_EQ(runTitle(fx), EXIT_MAX_TICKS);
    const FrameBuffer shot = fx.shot(4);
    EXPECT_TRUE(boxIs(shot, 149, 120, 30, 30, sheetColour("MONKEY.SPR", 1)));
    EXPECT_NE(pixelAt(shot, 148, 130), sheetColour("MONKEY.SPR", 1));
}

TEST(Title, CharactersComeInTurnAndTheNameGoesWithTheWalker) {
    ScreenFixture fx("", turnOf(3) + 5, {60, 61, 89, turnOf(2) + 4, turnOf(3) + 1});
    installReadableFont();
    EXPECT_EQ(runTitle(fx), EXIT_MAX_TICKS);
    EXPECT_TRUE(showsSheet(fx.shot(60), "MONKEY.SPR")) << "last standing frame";
    EXPECT_FALSE(showsSheet(fx.shot(61), "MONKEY.SPR")) << "gone in the pause";
    EXPECT_EQ(readTextIn(fx.shot(89), 105, 160, 20, 155), std::string(20, ' '));
    EXPECT_TRUE(boxIs(fx.shot(turnOf(2) + 4), 154, 120, 30, 30, sheetColour("DBIRD.SPR", 1)));
    // While the first standing frame waits, the last step of the walk in shows.
    EXPECT_TRUE(boxIs(fx.shot(turnOf(3) + 1), 145, 120, 30, 30, sheetColour("DUCK.SPR", 0)));
}

// A key is read only as a character's turn begins: "o" typed while character 1 stands opens
// the options when character 2's turn begins, before character 2 is loaded; any other key read
// there is used up and the sequence goes on.
struct TurnKeyCase {
    const char* name;
    const char* keys;
    int optionsTurn;  // the turn whose key opens the options
};

class TitleTurnKeys : public testing::TestWithParam<TurnKeyCase> {};

TEST_P(TitleTurnKeys, OpenTheOptionsAtTheTurnThatReadsThem) {
    const TurnKeyCase c = GetParam();
    const int64_t opened = turnOf(c.optionsTurn);
    ScreenFixture fx(c.keys, opened + 5, {opened - 1, opened + 1});
    EXPECT_EQ(runTitle(fx), EXIT_MAX_TICKS);
    EXPECT_FALSE(showsOptions(fx.shot(opened - 1)));
    EXPECT_TRUE(showsOptions(fx.shot(opened + 1)));
    const char* walkers[] = {"MONKEY.SPR", "DBIRD.SPR", "DUCK.SPR", "KANGAROO.SPR"};
    EXPECT_FALSE(showsSheet(fx.shot(opened + 1), walkers[c.optionsTurn - 1]));
}

INSTANTIATE_TEST_SUITE_P(Keys, TitleTurnKeys,
                         testing::Values(TurnKeyCase{"BeforeTheStart", "0 o", 1},
                                         TurnKeyCase{"WhileCharacter1Stands", "30 o", 2},
                                         TurnKeyCase{"OtherKeyFirst", "30 x\n40 o", 3},
                                         TurnKeyCase{"TwoOtherKeys", "30 x y\n40 O", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// After character 8 has walked off, the BigShit he leaves runs on, frame 0 first (the counter
// stands at 2 after the twenty introduction steps and 21 walk-out steps), one frame every three
// ticks, until a menu key; the mode starts 30 ticks after the pass that read it.
TEST(Title, TheWaitAfterCharacter8ReadsTheMenuKey) {
    const int64_t standEnd = turnOf(8) + 60;  // 690
    const std::vector<int64_t> ticks{standEnd + 1,  standEnd + 4, standEnd + 7,
                                     standEnd + 10, 735,          736};
    ScreenFixture fx("630 x\n650 y\n700 2", 740, ticks);
    EXPECT_EQ(runTitle(fx), EXIT_MAX_TICKS);
    const int frames[] = {0, 1, 2, 0};
    for (int i = 0; i < 4; ++i) {
        const FrameBuffer shot = fx.shot(ticks[i]);
        EXPECT_TRUE(boxIs(shot, 150, 130, 30, 20, sheetColour("BigShit.spr", frames[i])))
            << "tick " << ticks[i];
        EXPECT_FALSE(showsSheet(shot, "MUDHOG.SPR"));
    }
    // "2" typed at 700 is read by the pass at 702, which lasts to 705; the select comes at 735.
    EXPECT_TRUE(showsColour(fx.shot(735), sheetColour("GrallG.Spr")));
    EXPECT_TRUE(showsSelect(fx.shot(736)));
}

// The menu keys in either case; "O" shows the options first and then plays one-player games,
// whose select shows the computer's first opponent, DUCK, at once.
struct ModeCase {
    const char* name;
    const char* keys;
    bool computerShown;
};

class TitleModes : public testing::TestWithParam<ModeCase> {};

TEST_P(TitleModes, StartTheirSeries) {
    const ModeCase c = GetParam();
    ScreenFixture fx(c.keys, 30, {29});
    EXPECT_EQ(runTitle(fx), EXIT_MAX_TICKS);
    const FrameBuffer shot = fx.shot(29);
    EXPECT_TRUE(showsSelect(shot));
    EXPECT_EQ(boxIs(shot, 270, 20, 30, 30, sheetColour("DUCK.SPR", 0)) ||
                  boxIs(shot, 270, 20, 30, 30, sheetColour("DUCK.SPR", 1)) ||
                  boxIs(shot, 270, 20, 30, 30, sheetColour("DUCK.SPR", 2)),
              c.computerShown);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TitleModes,
    testing::Values(ModeCase{"One", "0 1", true}, ModeCase{"Two", "0 2", false},
                    ModeCase{"OptionsThenOne", "0 o\n5 Enter\n6 b\n7 s\n8 f\n9 Space", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Title, StepBigShitCountsThroughThreeFrames) {
    ScreenFixture fx;
    SpriteSheet bigShit;
    loadSpriteSheet("BigShit.spr", bigShit);
    int16_t k = 2;
    for (int expected : {0, 1, 2, 0}) {
        backBuffer.fill(0);
        stepBigShit(bigShit, k);
        EXPECT_EQ(k, expected);
        EXPECT_EQ(pixelAt(backBuffer, 150, 130), sheetColour("BigShit.spr", expected));
        EXPECT_EQ(pixelAt(backBuffer, 179, 149), sheetColour("BigShit.spr", expected));
        EXPECT_EQ(pixelAt(backBuffer, 149, 130), 0);
    }
}

}  // namespace
