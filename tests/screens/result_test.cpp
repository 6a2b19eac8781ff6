#include "screens/result.h"

#include <gtest/gtest.h>

#include "screens/screen_replay.h"
#include "support/match_fixture.h"

namespace {

// The wait loop reads a key as each pass begins, at ticks 0, 3, 6, ...; a pass shows the next
// frame of the winner after its three-tick wait, so a key typed at tick 3j ends the screen at
// tick 3j + 3.
class MatchResult : public testing::Test {
  protected:
    void start(const std::string& keys, int64_t maxTicks = 200,
               const std::vector<int64_t>& shots = {}) {
        fx.reset();  // the old platform goes before the new one starts
        fx = std::make_unique<ScreenFixture>(keys, maxTicks, shots);
        installReadableFont();
        initRoster();
        copyCharacter(roster[3], players[1]);  // "     DUCK"
        copyCharacter(roster[8], players[2]);  // "   MUD HOG"
        clearRoster();
        hiddenPick[1] = 4;
        hiddenPick[2] = 7;
        playAgain = 0;
        framesSinceShot = 50;
        speedUpTimer = 12;
        speedUpSavedSpeed = 9;
        speedUpActive = 1;
        homingStep = 3;
        slowSavedSpeed = 8;
    }
    int show(int16_t winner, int16_t playerCount) {
        return fx->run([=] { showMatchResult(winner, playerCount); });
    }
    bool matchGlobalsCleared() const {
        return framesSinceShot == 0 && speedUpTimer == 0 && speedUpSavedSpeed == 0 &&
               speedUpActive == 0 && homingStep == 0 && slowSavedSpeed == 0;
    }
    std::unique_ptr<ScreenFixture> fx;
};

TEST_F(MatchResult, ShowsTheWinnerOverTheBackdropAndAsksTwoPlayers) {
    start("9 y", 200, {1, 4, 7, 10});
    ASSERT_EQ(show(1, 2), -1);
    const FrameBuffer first = fx->shot(1);
    EXPECT_EQ(readTextIn(first, 100, 90, 20, 155), "     DUCK           ");
    EXPECT_EQ(readTextIn(first, 140, 90, 1, 155), "D") << "40 pixels right of x = 100";
    EXPECT_EQ(readTextIn(first, 150, 100, 4, 155), "WINS");
    EXPECT_EQ(readTextIn(first, 100, 180, 18, 155), "PLAY AGAIN?  (Y/N)");
    const uint8_t backdrop = sheetColour("BackDrop.Spr");
    EXPECT_TRUE(boxIs(first, 10, 10, 300, 60, backdrop));
    EXPECT_TRUE(boxIs(first, 145, 120, 30, 30, backdrop)) << "no winner before the first pass";
    const int frames[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            boxIs(fx->shot(4 + 3 * i), 145, 120, 30, 30, sheetColour("DUCK.SPR", frames[i])))
            << "pass " << i;
    }
    EXPECT_EQ(fx->tick(), 12);
}

struct EndingCase {
    const char* name;
    const char* keys;
    int16_t winner;
    int16_t playerCount;
    int16_t stageBefore;
    int64_t returnTick;  // -1: still waiting at tick 200
    int16_t playAgain;
    int16_t stageAfter;
    bool globalsCleared;
    bool picksCleared = true;  // false only while the wait loop still runs
};

class MatchResultEndings : public MatchResult, public testing::WithParamInterface<EndingCase> {};

// Two players end only on "Y" or "N", in either case; one player on any key, after which the
// ladder climbs, ends with the champion line at the eighth win or with "YOU LOSE", both of which
// wait for a second key.
TEST_P(MatchResultEndings, SetWhatComesNext) {
    const EndingCase& c = GetParam();
    start(c.keys);
    campaignStage = c.stageBefore;
    const int status = show(c.winner, c.playerCount);
    if (c.returnTick < 0) {
        EXPECT_EQ(status, EXIT_MAX_TICKS);
    } else {
        EXPECT_EQ(status, -1);
        EXPECT_EQ(fx->tick(), c.returnTick);
    }
    EXPECT_EQ(playAgain, c.playAgain);
    EXPECT_EQ(campaignStage, c.stageAfter);
    EXPECT_EQ(matchGlobalsCleared(), c.globalsCleared);
    EXPECT_EQ(hiddenPick[1] == 0 && hiddenPick[2] == 0, c.picksCleared);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MatchResultEndings,
    testing::Values(EndingCase{"TwoPlayersY", "0 y", 1, 2, 0, 3, 1, 0, false},
                    EndingCase{"TwoPlayersN", "0 N", 2, 2, 0, 3, 2, 0, false},
                    EndingCase{"TwoPlayersOtherKeysGoOn", "0 x\n3 Enter\n6 Space\n9 n", 1, 2, 0, 12,
                               2, 0, false},
                    EndingCase{"TwoPlayersWaitForAnswer", "0 x\n3 1", 1, 2, 0, -1, 0, 0, false,
                               false},
                    EndingCase{"OnePlayerAnyKeyWins", "6 x", 1, 1, 0, 9, 0, 1, true},
                    EndingCase{"OnePlayerYChangesNothing", "0 y", 1, 1, 2, 3, 0, 3, true},
                    EndingCase{"OnePlayerNChangesNothing", "0 n", 1, 1, 6, 3, 0, 7, true},
                    EndingCase{"ChampionNeedsASecondKey", "0 x", 1, 1, 7, -1, 0, 8, false},
                    EndingCase{"Champion", "0 x\n20 y", 1, 1, 7, 20, 2, 8, true},
                    EndingCase{"YouLoseNeedsASecondKey", "0 x", 2, 1, 4, -1, 2, 4, false},
                    EndingCase{"YouLose", "0 x\n20 Space", 2, 1, 4, 20, 2, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The closing lines go over the last picture, whose character stands still.
TEST_F(MatchResult, TheChampionAndLoseLinesStandOverTheLastPicture) {
    start("0 x", 40, {30});
    campaignStage = 7;
    EXPECT_EQ(show(1, 1), EXIT_MAX_TICKS);
    EXPECT_EQ(readTextIn(fx->shot(30), 25, 20, 28, 155), "YOU ARE THE GRALL CHAMPION!!");
    EXPECT_TRUE(boxIs(fx->shot(30), 145, 120, 30, 30, sheetColour("DUCK.SPR", 1)));
    EXPECT_EQ(readTextIn(fx->shot(30), 100, 180, 18, 155), std::string(18, ' '));

    start("0 x", 40, {30});
    EXPECT_EQ(show(2, 1), EXIT_MAX_TICKS);
    EXPECT_EQ(readTextIn(fx->shot(30), 130, 20, 8, 155), "YOU LOSE");
    EXPECT_EQ(readTextIn(fx->shot(30), 100, 90, 20, 155), "   MUD HOG          ");
    EXPECT_TRUE(boxIs(fx->shot(30), 145, 120, 30, 30, sheetColour("MUDHOG.SPR", 1)));
}

}  // namespace
