#include "screens/select.h"

#include <gtest/gtest.h>

#include "screens/screen_replay.h"
#include "support/match_fixture.h"

namespace {

// The keys one a tick from tick 1, each read by the selection pass that begins at its tick.
std::string oneKeyATick(const std::vector<std::string>& keys, int firstTick = 1) {
    std::string script;
    int tick = firstTick;
    for (const auto& key : keys) script += std::to_string(tick++) + " " + key + "\n";
    return script;
}

std::string spriteOf(int player) {
    return trimmedField(players[player].spriteName);
}

// ---- who gets which character ------------------------------------------------------------------

// Key-script names separated by blanks; "z*10" stands for ten "z".
std::vector<std::string> expandKeys(const std::string& text) {
    std::vector<std::string> keys;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        size_t star = word.find('*');
        int times = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
        for (int i = 0; i < times; ++i) keys.push_back(word.substr(0, star));
        at = end + 1;
    }
    return keys;
}

struct PickCase {
    const char* name;
    int16_t playerCount;
    const char* keys;  // the last one ends the final picture
    const char* sprite1;
    int16_t hidden1;
    const char* sprite2;
    int16_t hidden2;
};

class SelectPicks : public testing::TestWithParam<PickCase> {};

TEST_P(SelectPicks, GiveThePlayersTheirCharacters) {
    const PickCase& c = GetParam();
    ScreenFixture fx(oneKeyATick(expandKeys(c.keys)), 2000);
    ASSERT_EQ(fx.run([&] { chooseWarriors(c.playerCount); }), -1) << "the screen returned";
    EXPECT_EQ(spriteOf(1), c.sprite1);
    EXPECT_EQ(hiddenPick[1], c.hidden1);
    EXPECT_EQ(spriteOf(2), c.sprite2);
    EXPECT_EQ(hiddenPick[2], c.hidden2);
}

// In a two-player game player 1 has "A", "D", "Q", player 2 the cursor keys and Enter; in a
// one-player game the cursor keys and Enter are player 1's and the computer takes DUCK at stage
// 0. The letter sequence for hidden character 3 is "h o t".
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectPicks,
    testing::Values(
        PickCase{"RightOnSlot8WrapsTo1", 2, "Right Enter q Space", "MONKEY", 0, "MONKEY", 0},
        PickCase{"LeftOnSlot1WrapsTo8", 2, "a q Left Enter Space", "MUDHOG", 0, "DEVIL", 0},
        PickCase{"DMovesPlayer1Right", 2, "d d q Enter Space", "DUCK", 0, "MUDHOG", 0},
        PickCase{"CursorKeysAreNotPlayer1s", 2, "Right*2 q Enter Space", "MONKEY", 0, "DBIRD", 0},
        PickCase{"ChosenPlayersDoNotMove", 2, "q d d a Enter Space", "MONKEY", 0, "MUDHOG", 0},
        PickCase{"EnterOnceOnly", 2, "Enter Left Enter d q Space", "DBIRD", 0, "MUDHOG", 0},
        PickCase{"TabAndBackspace", 2, "Tab Backspace Space", "SMOKEY", 1, "SMOKEY", 1},
        PickCase{"TheTenthZ", 2, "z*10 Enter Space", "SPACEBOY", 2, "MUDHOG", 0},
        PickCase{"NotTheNinthZ", 2, "z*9 q Enter Space", "MONKEY", 0, "MUDHOG", 0},
        PickCase{"TheTenthM", 2, "m*10 q Space", "MONKEY", 0, "SPACEBOY", 2},
        PickCase{"ZWhenChosenDoesNothing", 2, "z*5 q z*5 Enter Space", "MONKEY", 0, "MUDHOG", 0},
        PickCase{"SequenceThen8", 2, "h o t 8 Enter Space", "SUN", 3, "MUDHOG", 0},
        PickCase{"SequenceThen9", 2, "h o t 9 q Space", "MONKEY", 0, "SUN", 3},
        PickCase{"SequenceWithKeysBetween", 2, "h x o Right t y 8 Enter Space", "SUN", 3, "MONKEY",
                 0},
        PickCase{"FirstLetterStartsAgain", 2, "h o h t 8 q Enter Space", "MONKEY", 0, "MUDHOG", 0},
        PickCase{"SequenceServesOnce", 2, "h o t 8 9 Enter Space", "SUN", 3, "MUDHOG", 0},
        PickCase{"EightWhenChosenKeepsTheStep", 2, "q h o t 8 9 Space", "MONKEY", 0, "SUN", 3},
        PickCase{"Code1", 2, "1 q u o x 1 Enter Space", "BIGLUMP", 4, "MUDHOG", 0},
        PickCase{"Code2ForPlayer2", 2, "2 f r a m b 2 q Space", "MONKEY", 0, "SNOUTER", 5},
        PickCase{"Code3", 2, "1 b l o r t z 1 Enter Space", "STINKO", 6, "MUDHOG", 0},
        PickCase{"Code4ForPlayer2", 2, "2 y i m p 2 q Space", "MONKEY", 0, "GRUB", 7},
        PickCase{"Code5", 2, "1 d r u v 1 Enter Space", "GUMMYGOB", 8, "MUDHOG", 0},
        PickCase{"CodeWithKeysBetween", 2, "1 q 7 u Enter o 2 x 1 Enter Space", "BIGLUMP", 4,
                 "MUDHOG", 0},
        PickCase{"OtherDigitStaysInEntry", 2, "1 2 q u o x 1 Enter Space", "BIGLUMP", 4, "MUDHOG",
                 0},
        PickCase{"CodeWhenChosenChangesNothing", 2, "q 1 q u o x 1 Enter Space", "MONKEY", 0,
                 "MUDHOG", 0},
        PickCase{"CodeStartsAfreshAtEachEntry", 2, "1 q u 1 1 o x 1 q Enter Space", "MONKEY", 0,
                 "MUDHOG", 0},
        PickCase{"CodeLettersOutsideEntry", 2, "y i m p q Enter Space", "MONKEY", 0, "MUDHOG", 0},
        PickCase{"OnePlayerEnter", 1, "Enter Space", "MONKEY", 0, "DUCK", 0},
        PickCase{"OnePlayerCursorKeys", 1, "Left Left Right Left Enter Space", "DEVIL", 0, "DUCK",
                 0},
        PickCase{"OnePlayerIgnoresTwoPlayerKeys", 1,
                 "a d q Tab Backspace 8 9 1 q u o x 1 2 z*10 m*10 h o t 8 9 Right Enter Space",
                 "DBIRD", 0, "DUCK", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the picture -------------------------------------------------------------------------------

// The static picture as the first pass shows it, with both cursors on their first slots.
TEST(Select, BuildsItsPictureAndShowsTheCursors) {
    ScreenFixture fx("", 3, {1});
    installReadableFont();
    EXPECT_EQ(fx.run([] { chooseWarriors(2); }), EXIT_MAX_TICKS);
    const FrameBuffer shot = fx.shot(1);
    EXPECT_EQ(readTextIn(shot, 88, 1, 19, 25), "CHOOSE YOUR WARRIOR");
    EXPECT_TRUE(boxIs(shot, 11, 11, 20, 8, sheetColour("Back1.Spr")));
    EXPECT_TRUE(boxIs(shot, 290, 100, 19, 20, sheetColour("Back2.Spr")));
    struct Spot {
        int x, y;
        uint8_t colour;
    };
    const Spot spots[] = {{10, 100, 155},
                          {310, 100, 155},
                          {100, 10, 155},
                          {100, 190, 155},  // the frame
                          {160, 30, 155},
                          {160, 120, 155},  // the middle line
                          {133, 62, sheetColour("GrallV.Spr")},
                          {170, 70, sheetColour("GrallS.Spr")},
                          {20, 35, 155},
                          {50, 35, 155},
                          {270, 35, 155},
                          {300, 35, 155},  // the two boxes
                          {35, 35, sheetColour("BackDrop.Spr")},
                          {285, 35, sheetColour("BackDrop.Spr")},
                          {100, 180, 155},
                          {160, 151, 155},  // the row of cells
                          {55, 150, 55},
                          {55, 180, 55},
                          {40, 165, 55},
                          {70, 165, 55},  // player 1's cursor
                          {265, 150, 30},
                          {265, 180, 30},
                          {250, 165, 30},
                          {280, 165, 30}};  // player 2's
    for (const Spot& s : spots) {
        EXPECT_EQ(pixelAt(shot, s.x, s.y), s.colour) << s.x << "," << s.y;
    }
    struct Portrait {
        const char* sheet;
        int x, y;
    };
    const Portrait portraits[] = {{"MONKEY.SPR", 38, 152},   {"DBIRD.SPR", 71, 150},
                                  {"DUCK.SPR", 100, 150},    {"KANGAROO.SPR", 130, 150},
                                  {"BEERMAN.SPR", 160, 152}, {"PICKEL.SPR", 190, 150},
                                  {"DEVIL.SPR", 220, 150},   {"MUDHOG.SPR", 250, 150}};
    for (const Portrait& p : portraits) {
        EXPECT_TRUE(boxIs(shot, p.x + 3, p.y + 3, 24, 24, sheetColour(p.sheet))) << p.sheet;
    }
}

// Keys are read one a pass, a pass a tick; the cursor box follows its slot (its lower edge shows
// below the portraits), is gone once its player has chosen, and the chosen character animates
// in his box, one frame a pass.
TEST(Select, CursorsMoveAndChosenCharactersAnimate) {
    ScreenFixture fx("1 d\n2 Left\n3 q", 12, {2, 3, 4, 5, 6, 7});
    EXPECT_EQ(fx.run([] { chooseWarriors(2); }), EXIT_MAX_TICKS);
    EXPECT_EQ(pixelAt(fx.shot(2), 85, 180), 55) << "player 1 on slot 2";
    EXPECT_EQ(pixelAt(fx.shot(2), 55, 150), 155);
    EXPECT_EQ(pixelAt(fx.shot(3), 235, 180), 30) << "player 2 on slot 7";
    EXPECT_EQ(pixelAt(fx.shot(3), 265, 180), 155);
    EXPECT_EQ(pixelAt(fx.shot(4), 85, 180), 155) << "player 1 has chosen: no cursor";
    EXPECT_EQ(pixelAt(fx.shot(4), 235, 180), 30);
    // Taking shows the bare background at once; the pass of tick 3 draws frame 1 of the new
    // sheet, shown from tick 5 on.
    EXPECT_TRUE(boxIs(fx.shot(4), 21, 21, 29, 29, sheetColour("BackDrop.Spr")));
    const int frames[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(boxIs(fx.shot(5 + i), 20, 20, 30, 30, sheetColour("DBIRD.SPR", frames[i])))
            << "tick " << 5 + i;
    }
    EXPECT_TRUE(boxIs(fx.shot(5), 271, 21, 29, 29, sheetColour("BackDrop.Spr")));
}

// Code entry polls without drawing, so the screen keeps the last presented frame, which holds
// no cursors; a character won there shows only once the player has left with his digit.
TEST(Select, TheScreenStandsStillInCodeEntry) {
    ScreenFixture fx("1 1\n2 q u o x\n40 1", 44, {3, 39, 42, 43});
    EXPECT_EQ(fx.run([] { chooseWarriors(2); }), EXIT_MAX_TICKS);
    const FrameBuffer during = fx.shot(3);
    EXPECT_EQ(fx.shot(39), during);
    EXPECT_TRUE(boxIs(during, 21, 21, 29, 29, sheetColour("BackDrop.Spr")));
    EXPECT_EQ(pixelAt(during, 55, 150), 155);
    const FrameBuffer after = fx.shot(42);
    EXPECT_EQ(pixelAt(after, 55, 150), 155) << "player 1 has chosen";
    EXPECT_EQ(pixelAt(after, 265, 180), 30) << "player 2's cursor again";
    const uint8_t bigLump = sheetColour("BigLump.Spr");
    EXPECT_TRUE(boxIs(after, 20, 20, 30, 30, bigLump) ||
                boxIs(after, 20, 20, 30, 30, bigLump + 1) ||
                boxIs(after, 20, 20, 30, 30, bigLump + 2));
}

// ---- the ending --------------------------------------------------------------------------------

// A key still waiting when the ending starts ends the final picture after its first frame.
TEST(Select, TheFinalPictureShowsNamesAndEndsOnAnyKey) {
    ScreenFixture fx("0 q Enter", 20, {3, 5, 7, 9});
    installReadableFont();
    ASSERT_EQ(fx.run([] { chooseWarriors(2); }), EXIT_MAX_TICKS);
    const FrameBuffer first = fx.shot(3);
    EXPECT_EQ(readTextIn(first, 20, 120, 20, 30), " SMOKING MONKEY     ");
    // The last cells lie past the frame, on black, where this reading cannot tell colour 0.
    EXPECT_EQ(readTextIn(first, 170, 120, 17, 6), "   MUD HOG       ");
    EXPECT_TRUE(boxIs(first, 21, 21, 29, 29, sheetColour("BackDrop.Spr")));
    // The names are background now; the pair animates 1, 2, 0, ... two ticks a frame.
    const int frames[] = {1, 2, 0};
    const int64_t ticks[] = {5, 7, 9};
    for (int i = 0; i < 3; ++i) {
        const FrameBuffer shot = fx.shot(ticks[i]);
        EXPECT_TRUE(boxIs(shot, 20, 20, 30, 30, sheetColour("MONKEY.SPR", frames[i])));
        EXPECT_TRUE(boxIs(shot, 270, 20, 30, 30, sheetColour("MUDHOG.SPR", frames[i])));
        EXPECT_EQ(pixelAt(shot, 55, 150), 155) << "no cursors";
    }

    ScreenFixture waiting("0 q Enter Space", 20);
    EXPECT_EQ(waiting.run([] { chooseWarriors(2); }), -1);
    EXPECT_EQ(waiting.tick(), 4) << "two passes, then one final frame";
}

TEST(Select, AnEighteenLetterNameReachesPastTheMiddleLine) {
    ScreenFixture fx("1 1\n2 y i m p 1\n3 Enter", 10, {8});
    installReadableFont();
    EXPECT_EQ(fx.run([] { chooseWarriors(2); }), EXIT_MAX_TICKS);
    const FrameBuffer shot = fx.shot(8);
    EXPECT_EQ(readTextIn(shot, 20, 120, 20, 30), "GRUB THE SWAMP OAF  ");
    EXPECT_EQ(pixelAt(shot, 160, 119), 155);
    EXPECT_EQ(pixelAt(shot, 160, 121), 27) << "the F covers the middle line";
}

TEST(Select, FillsThePlayersForTheStartOfAMatch) {
    ScreenFixture fx(oneKeyATick({"Tab", "Left", "Enter", "Space"}), 100);
    players[1].score = 7;
    players[2].dx = 1;
    ASSERT_EQ(fx.run([] { chooseWarriors(2); }), -1);
    const PlayerState& p1 = players[1];
    const PlayerState& p2 = players[2];
    EXPECT_EQ(fieldText(p1.displayName), "     SMOKEY         ");
    EXPECT_EQ(trimmedField(p1.shotSpriteName), "SSMOKE");
    EXPECT_EQ(p1.shotSlots, 3);
    EXPECT_EQ(p1.walkSpeed, 8);
    EXPECT_EQ(p1.specialRecharge, 0);
    EXPECT_EQ(fieldText(p2.displayName), " CARTOON DEVIL      ");
    EXPECT_EQ(p2.walkSpeed, 7);
    EXPECT_EQ(p2.specialRecharge, 100);
    EXPECT_EQ(trimmedField(p2.shotSpriteName), "FIRE");
    const int16_t expected[2][8] = {{12, 12, 0, 0, 0, 1, ROLE_IT, 0},
                                    {278, 158, 0, 0, 0, 1, ROLE_RUNNER, 0}};
    for (int p = 1; p <= 2; ++p) {
        const PlayerState& s = players[p];
        const int16_t got[8] = {s.x, s.y, s.dx, s.dy, s.score, s.specialReady, s.role, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], expected[p - 1][i]) << p << ":" << i;
    }
    for (int row = 1; row <= 16; ++row) {
        EXPECT_EQ(trimmedField(roster[row].spriteName), "") << "the roster is cleared";
    }
}

// ---- the one-player campaign -------------------------------------------------------------------

TEST(Select, OnePlayerChoiceIsKeptForTheCampaign) {
    ScreenFixture fx(oneKeyATick({"Right", "Right", "Enter", "Space"}), 100);
    ASSERT_EQ(fx.run([] { chooseWarriors(1); }), -1);
    EXPECT_EQ(campaignCharacter, 3);
}

// At stage 3 nothing is asked: player 1 keeps his character and meets MUDHOG; any key starts
// the match.
TEST(Select, TheCampaignPathShowsThePairWithoutAsking) {
    ScreenFixture fx("3 Space", 20, {3});
    campaignStage = 3;
    campaignCharacter = 5;
    ASSERT_EQ(fx.run([] { chooseWarriors(1); }), -1);
    EXPECT_EQ(spriteOf(1), "BEERMAN");
    EXPECT_EQ(spriteOf(2), "MUDHOG");
    const FrameBuffer shot = fx.shot(3);
    EXPECT_TRUE(boxIs(shot, 20, 20, 30, 30, sheetColour("BEERMAN.SPR", 1)));
    EXPECT_TRUE(boxIs(shot, 270, 20, 30, 30, sheetColour("MUDHOG.SPR", 1)));
    EXPECT_EQ(pixelAt(shot, 55, 150), 155) << "no cursor";
}

// "U" changes nothing for the opponent already fixed; from the next visit on the computer takes
// the hidden characters, and nothing sets them back.
TEST(Select, UTakesEffectFromTheNextVisit) {
    ScreenFixture fx(oneKeyATick({"u", "Enter", "Space", "Enter", "Space"}), 100);
    ASSERT_EQ(fx.run([] { chooseWarriors(1); }), -1);
    EXPECT_EQ(spriteOf(2), "DUCK");
    EXPECT_EQ(hiddenOpponents, 1);
    ASSERT_EQ(fx.run([] { chooseWarriors(1); }), -1);
    EXPECT_EQ(spriteOf(2), "SMOKEY");
    EXPECT_EQ(hiddenPick[2], 0);
}

TEST(Select, TheComputerOpponentOfEachStage) {
    ScreenFixture fx;
    const int16_t visible[8] = {3, 5, 7, 8, 2, 1, 4, 6};
    for (int16_t hidden : std::initializer_list<int16_t>{0, 1}) {
        hiddenOpponents = hidden;
        for (int16_t stage = 0; stage < 8; ++stage) {
            campaignStage = stage;
            int16_t index = 8;
            pickComputerCharacter(index);
            EXPECT_EQ(index, hidden ? 9 + stage : visible[stage]) << stage << "/" << hidden;
        }
        for (int16_t stage : std::initializer_list<int16_t>{-1, 8, 100}) {
            campaignStage = stage;
            int16_t index = 5;
            pickComputerCharacter(index);
            EXPECT_EQ(index, 5);
        }
    }
}

}  // namespace
