#include "match/scoreboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "shell/platform/machine/display.h"
#include "support/match_fixture.h"

namespace {

class Scoreboard : public testing::Test {
  protected:
    void SetUp() override {
        fx.choose(3, 15);  // "     DUCK" against "GRUB THE SWAMP OAF"
        installReadableFont();
        visibleScreen().fill(15);
        // The "S" marks overlap the neighbouring cells; the tests that want them set them.
        players[1].specialReady = players[2].specialReady = 0;
    }
    uint8_t pixel(int x, int y) const { return visibleScreen()[y * SCREEN_WIDTH + x]; }
    MatchFixture fx;
};

struct NumbersCase {
    int score1, score2;
    const char* shown1;
    const char* shown2;
    int x2;
};

class ScoreNumbers : public Scoreboard, public testing::WithParamInterface<NumbersCase> {};

TEST_P(ScoreNumbers, TwoDigitsAtLeastAndPlayer2AfterPlayer1sNumber) {
    const NumbersCase c = GetParam();
    settings.scoreDisplay = 0;
    players[1].score = static_cast<int16_t>(c.score1);
    players[2].score = static_cast<int16_t>(c.score2);
    drawScoreboard();
    EXPECT_EQ(readText(140, 1, static_cast<int>(std::strlen(c.shown1))), c.shown1);
    EXPECT_EQ(readText(c.x2, 1, static_cast<int>(std::strlen(c.shown2))), c.shown2);
    EXPECT_EQ(pixel(142, 1), 155);  // the numbers' top row
}

INSTANTIATE_TEST_SUITE_P(Scores, ScoreNumbers,
                         testing::Values(NumbersCase{0, 7, "00", "07", 296},
                                         NumbersCase{12, 3, "12", "03", 296},
                                         NumbersCase{100, 12, "100", "12", 304}));

TEST_F(Scoreboard, NamesWholeInTheirRoleColoursOverABlankTopRow) {
    drawScoreboard();
    EXPECT_EQ(readText(10, 2, 20), "     DUCK           ");
    EXPECT_EQ(readText(170, 2, 20), "GRUB THE SWAMP OAF  ");
    // The first letters' top-left pixels: D at 10 + 5 x 8, G at 170.
    EXPECT_EQ(pixel(51, 2), 30);   // player 1 is it
    EXPECT_EQ(pixel(171, 2), 20);  // player 2 runs
    std::swap(players[1].role, players[2].role);
    drawScoreboard();
    EXPECT_EQ(pixel(51, 2), 15);
    EXPECT_EQ(pixel(171, 2), 30);
    // The text row clears rows 0..7 where nothing is drawn; the screen below is left alone.
    EXPECT_EQ(pixel(5, 0), 0);
    EXPECT_EQ(pixel(319, 7), 0);
    EXPECT_EQ(pixel(319, 8), 15);
}

TEST_F(Scoreboard, SpecialMarksOnlyForExactlyOneInHand) {
    players[1].specialReady = 1;
    players[2].specialReady = 2;
    drawScoreboard();
    EXPECT_EQ(readCharacter(1, 1), 'S');
    EXPECT_EQ(readCharacter(160, 1), ' ');
    players[1].specialReady = 0;
    players[2].specialReady = 1;
    drawScoreboard();
    EXPECT_NE(readCharacter(1, 1), 'S');
    EXPECT_EQ(readCharacter(160, 1), 'S');
}

// The inside of a bar, columns left + 1 .. left + 99 of row 195.
std::vector<int> barInside(int left) {
    std::vector<int> inside;
    for (int x = left + 1; x <= left + 99; ++x) inside.push_back(visibleScreen()[195 * 320 + x]);
    return inside;
}

std::vector<int> expectedInside(int length) {
    std::vector<int> inside;
    for (int i = 1; i <= 99; ++i) inside.push_back(i < length ? 80 : i == length ? 155 : 0);
    return inside;
}

struct BarCase {
    int pointsToWin, score, length;
};

class ScoreBars : public Scoreboard, public testing::WithParamInterface<BarCase> {};

TEST_P(ScoreBars, EachBarLosesStepPixelsForEveryPointOfTheOther) {
    const BarCase c = GetParam();
    settings.scoreDisplay = 1;
    settings.pointsToWin = static_cast<int16_t>(c.pointsToWin);
    players[1].score = static_cast<int16_t>(c.score);  // shown by the right bar
    players[2].score = 0;
    drawScoreboard();
    EXPECT_EQ(barInside(190), expectedInside(c.length));
    EXPECT_EQ(barInside(30), expectedInside(100));
    // The outline: the divider of a full bar falls on its right edge.
    for (int x : {30, 130, 190, 290}) EXPECT_EQ(pixel(x, 195), 155) << x;
    EXPECT_EQ(pixel(60, 192), 155);
    EXPECT_EQ(pixel(60, 198), 155);
    EXPECT_EQ(pixel(291, 195), 15);
}

INSTANTIATE_TEST_SUITE_P(Steps, ScoreBars,
                         testing::Values(BarCase{5, 0, 100}, BarCase{5, 1, 80}, BarCase{5, 4, 20},
                                         BarCase{5, 5, 0}, BarCase{10, 3, 70}, BarCase{20, 20, 0},
                                         BarCase{50, 49, 2}, BarCase{75, 75, 25},
                                         BarCase{75, 1, 99}, BarCase{5, 7, -40}));

TEST_F(Scoreboard, BecomesTheBackground) {
    drawScoreboard();
    EXPECT_EQ(backgroundBuffer, visibleScreen());
    EXPECT_EQ(backBuffer, visibleScreen());
}

}  // namespace
