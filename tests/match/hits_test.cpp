/*
 * Checks which shots count as hits on the player who is it, and what a hit does to scores, roles
 * and the live shots. Each test writes shots into the global slots, passes the highest live slot
 * to the check and reads back the changed globals. That slot number goes in by reference, and a
 * hit sets it to 0, which drops every shot at once.
 */
#include "match/hits.h"

#include <gtest/gtest.h>

#include "data/game_data.h"
#include "support/match_fixture.h"

namespace {

class ShotHits : public testing::Test {
  protected:
    void SetUp() override {
        fx.choose(1, 5);
        players[1].x = 100;  // player 1 is it
        players[1].y = 50;
        players[2].x = 200;
        players[2].y = 120;
    }
    MatchFixture fx;
};

struct ShotCase {
    int x, y;
    bool hit;
};

class ShotPosition : public ShotHits, public testing::WithParamInterface<ShotCase> {};

TEST_P(ShotPosition, HitsOnlyStrictlyInsideTheBoxOfWhoIsIt) {
    // Brace initialization refuses an implicit narrowing of these run-time ints, hence the casts.
    shots[1] = Shot{static_cast<int16_t>(GetParam().x), static_cast<int16_t>(GetParam().y)};
    int16_t last = 1;
    checkShotHits(last);
    EXPECT_EQ(players[2].score, GetParam().hit ? 1 : 0);
    EXPECT_EQ(last, GetParam().hit ? 0 : 1);
    EXPECT_EQ(players[1].role, GetParam().hit ? ROLE_RUNNER : ROLE_IT);
}

// The box is 30 pixels wide and high with both edges excluded: from corner (100, 50), x 101 to 129
// and y 51 to 79 hit.
INSTANTIATE_TEST_SUITE_P(Edges, ShotPosition,
                         testing::Values(ShotCase{100, 60, false}, ShotCase{101, 60, true},
                                         ShotCase{129, 60, true}, ShotCase{130, 60, false},
                                         ShotCase{110, 50, false}, ShotCase{110, 51, true},
                                         ShotCase{110, 79, true}, ShotCase{110, 80, false},
                                         ShotCase{210, 130, false}));  // the runner's own

TEST_F(ShotHits, TwoShotsInsideScoreOnePointAndTheRestIsNotTested) {
    shots[1] = Shot{110, 60};
    shots[2] = Shot{115, 65};
    int16_t last = 2;
    checkShotHits(last);
    // Both shots lie in player 1's box, so counting each of them would give 2.
    EXPECT_EQ(players[2].score, 1);
    EXPECT_EQ(players[1].score, 0);
    EXPECT_EQ(last, 0);
}

TEST_F(ShotHits, OnlyLiveSlotsCount) {
    shots[1] = Shot{300, 10};
    shots[2] = Shot{110, 60};  // left over after a wrap to slot 1
    int16_t last = 1;
    checkShotHits(last);
    EXPECT_EQ(players[2].score, 0);
    // With no live slot, the shot still stored in slot 2 must not count, although it lies inside
    // the box.
    last = 0;
    checkShotHits(last);
    EXPECT_EQ(players[2].score, 0);
    EXPECT_EQ(last, 0);
}

TEST_F(ShotHits, AHitOnPlayer2CreditsPlayer1) {
    std::swap(players[1].role, players[2].role);
    // Player 2's corner is (200, 120), so this shot lies 15 and 5 pixels inside his box.
    shots[3] = Shot{215, 125};
    int16_t last = 3;
    checkShotHits(last);
    EXPECT_EQ(players[1].score, 1);
    EXPECT_EQ(players[2].role, ROLE_RUNNER);
}

}  // namespace
