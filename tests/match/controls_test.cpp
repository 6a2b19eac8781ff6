/*
 * Feeds key strings straight to the one-player and two-player key handlers, without running a
 * match, and checks what they change. The handlers work on shared globals such as players, shots
 * and settings, while the test class holds the last used shot slot and passes it along with the
 * shot timer. Each test starts from the setup's roles, player 1 being it, and swaps them where the
 * other player has to drop.
 */
#include "match/controls.h"

#include <gtest/gtest.h>

#include "data/game_data.h"
#include "support/match_fixture.h"

namespace {

// Cursor keys are two characters, a zero and a code. The character lists keep both, whereas
// building from a literal such as "\0H" would stop at the zero and give an empty string.
const std::string UP{'\0', 'H'}, DOWN{'\0', 'P'}, LEFT{'\0', 'K'}, RIGHT{'\0', 'M'};
const std::string ENTER = "\r";

class Controls : public testing::Test {
  protected:
    void SetUp() override {
        fx.choose(2, 4);  // the drinking bird and the kangaroo: no effect on directions
        // Well above the 11 frames a drop needs, so the first drop in a test is not refused for
        // coming too soon.
        framesSinceShot = 50;
    }
    void twoPlayer(const std::string& key) {
        handleKeysTwoPlayer(key, framesSinceShot, last, fx.match.sheets);
    }
    void onePlayer(const std::string& key) {
        handleKeysOnePlayer(key, framesSinceShot, last, fx.match.sheets);
    }
    MatchFixture fx;
    int16_t last = 0;
};

struct SteerCase {
    std::string key;
    int player, dx, dy;
};

class TwoPlayerSteering : public Controls, public testing::WithParamInterface<SteerCase> {};

TEST_P(TwoPlayerSteering, LettersSteerPlayer1AndCursorKeysPlayer2) {
    const SteerCase c = GetParam();
    players[1].dx = players[2].dx = 7;  // neither player is touched unless it is his key
    twoPlayer(c.key);
    // The 7 set above also shows that steering replaces both parts: "W" must turn dx from 7 to 0
    // while setting dy to -1.
    EXPECT_EQ(players[c.player].dx, c.dx);
    EXPECT_EQ(players[c.player].dy, c.dy);
    EXPECT_EQ(players[opponentOf(c.player)].dx, 7);
}

INSTANTIATE_TEST_SUITE_P(Keys, TwoPlayerSteering,
                         testing::Values(SteerCase{"W", 1, 0, -1}, SteerCase{"S", 1, 0, 1},
                                         SteerCase{"A", 1, -1, 0}, SteerCase{"D", 1, 1, 0},
                                         SteerCase{UP, 2, 0, -1}, SteerCase{DOWN, 2, 0, 1},
                                         SteerCase{LEFT, 2, -1, 0}, SteerCase{RIGHT, 2, 1, 0}));

TEST_F(Controls, OnlyTheRunnerDropsAndEachPlayerHasHisKey) {
    twoPlayer("Q");  // player 1 is it
    EXPECT_EQ(last, 0);
    twoPlayer(ENTER);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(framesSinceShot, 0);
    // A shot lands 10 pixels right of and below its dropper's corner, so (288, 168) means player 2
    // stood at (278, 158).
    EXPECT_EQ(shots[1].x, 288);
    EXPECT_EQ(shots[1].y, 168);
    std::swap(players[1].role, players[2].role);
    framesSinceShot = 11;
    twoPlayer(ENTER);
    EXPECT_EQ(framesSinceShot, 11);
    twoPlayer("Q");
    EXPECT_EQ(framesSinceShot, 0);
    EXPECT_EQ(shots[last].x, 22);
}

TEST_F(Controls, AOneSlotRunnerMovesItsOneShot) {
    twoPlayer(ENTER);
    players[2].x = 100;
    // The first drop set the counter to 0, so it has to be raised before a second one can be
    // accepted.
    framesSinceShot = 11;
    twoPlayer(ENTER);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(shots[1].x, 110);
}

TEST_F(Controls, OnePlayerKeysActOnPlayer1Only) {
    for (const std::string key : {"W", "A", "S", "D", "Q", "E"}) {
        onePlayer(key);
        EXPECT_EQ(players[1].dx, 0) << key;
        EXPECT_EQ(players[1].dy, 0) << key;
    }
    onePlayer(RIGHT);
    EXPECT_EQ(players[1].dx, 1);
    EXPECT_EQ(players[2].dx, 0);
    onePlayer(UP);
    EXPECT_EQ(players[1].dy, -1);
    EXPECT_EQ(players[1].dx, 0);
    // Player 1 must be the runner for Enter to drop his shot; from x 12 it lands at 22.
    std::swap(players[1].role, players[2].role);
    onePlayer(ENTER);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(shots[1].x, 22);
}

TEST_F(Controls, OnePlayerHelpersGivePointsSpecialsAndSpeed) {
    onePlayer("6");
    EXPECT_EQ(players[1].score, 1);
    onePlayer("Z");  // a special is already in hand
    EXPECT_EQ(players[1].specialReady, 1);
    players[1].specialReady = 0;
    // The helper key hands out a special even while specials are switched off.
    settings.specialsOn = 0;
    onePlayer("Z");
    EXPECT_EQ(players[1].specialReady, 1);
    onePlayer("`");
    onePlayer("`");
    // The drinking bird walks at 9, and two presses bring it to 11.
    EXPECT_EQ(players[1].walkSpeed, 11);
}

TEST_F(Controls, SpecialsNeedOneInHandAndSpecialsSwitchedOn) {
    players[1].specialReady = 1;
    EXPECT_TRUE(mayFireSpecial(1));
    settings.specialsOn = 0;
    EXPECT_FALSE(mayFireSpecial(1));
    settings.specialsOn = 1;
    players[1].specialReady = 0;
    EXPECT_FALSE(mayFireSpecial(1));
}

TEST_F(Controls, AHomingShotOutForbidsDropping) {
    std::swap(players[1].role, players[2].role);
    EXPECT_TRUE(mayDropShot(1));
    specialState[1] = 3;
    EXPECT_FALSE(mayDropShot(1));
    // State 3 is taken away here, so the refusal below comes from the gap of 10 frames, one short
    // of 11.
    specialState[1] = 1;
    framesSinceShot = 10;
    EXPECT_FALSE(mayDropShot(1));
}

}  // namespace
