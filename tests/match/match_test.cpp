/*
 * Plays the match loop frame by frame and checks tags, walking limits, shots, the end of a match
 * and the animation. Positions, roles and scores are set before the match starts, and starting it
 * keeps them. Counters that belong to the match itself are changed after the start. One test runs
 * the complete match instead, to see how Esc leaves it.
 */
#include "match/match.h"

#include <gtest/gtest.h>

#include "data/game_data.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/keyboard.h"
#include "support/match_fixture.h"

namespace {

// Two still players placed by hand, player 1 it; nothing else on the field.
class MatchLoop : public testing::Test {
  protected:
    // Characters are chosen here but the match is not started, so that each test can place the
    // players and adjust scores or roles first.
    void SetUp() override { fx.choose(1, 4); }
    void place(int x1, int y1, int x2, int y2) {
        players[1].x = static_cast<int16_t>(x1);
        players[1].y = static_cast<int16_t>(y1);
        players[2].x = static_cast<int16_t>(x2);
        players[2].y = static_cast<int16_t>(y2);
    }
    // Frames until the first tag, or 0 when none comes within the limit.
    int framesUntilTag(int limit) {
        // The sum of both scores stands for a tag, so both must be 0 at the call. Frames count
        // from 1: a result of 22 means that 21 frames passed without a tag.
        for (int f = 1; f <= limit; ++f) {
            fx.frame();
            if (players[1].score + players[2].score > 0) return f;
        }
        return 0;
    }
    MatchFixture fx;
};

TEST_F(MatchLoop, FirstTagNeeds22FramesWhenPlayer1IsHigherAnd42WhenPlayer2Is) {
    // A smaller y is higher on the screen, so player 1 is the higher one here. Being it, player 1
    // gets the point and the roles change over.
    place(100, 100, 100, 105);
    fx.start(2);
    EXPECT_EQ(framesUntilTag(60), 22);
    EXPECT_EQ(players[1].score, 1);
    EXPECT_EQ(players[1].role, ROLE_RUNNER);
    EXPECT_EQ(players[2].role, ROLE_IT);
}

TEST_F(MatchLoop, Player2HigherNeeds42Frames) {
    place(100, 105, 100, 100);
    fx.start(2);
    EXPECT_EQ(framesUntilTag(60), 42);
}

TEST_F(MatchLoop, LevelPlayersNeed21FramesWhoeverIsIt) {
    place(100, 100, 110, 100);
    std::swap(players[1].role, players[2].role);
    fx.start(2);
    EXPECT_EQ(framesUntilTag(60), 22);
    EXPECT_EQ(players[2].score, 1);
}

struct ContactCase {
    int dx, dy;
    bool tag;
};

class TagReach : public MatchLoop, public testing::WithParamInterface<ContactCase> {};

// The limit of 50 frames covers even the slow case of 42, when player 2 is higher. Without a tag
// by then, the distance is what prevents it. Each axis is tested on its own, so 14 and -14
// together still touch.
TEST_P(TagReach, LeftEdgesLessThan15ApartTouch) {
    const ContactCase c = GetParam();
    place(100, 100, 100 + c.dx, 100 + c.dy);
    fx.start(2);
    EXPECT_EQ(framesUntilTag(50) != 0, c.tag);
}

INSTANTIATE_TEST_SUITE_P(Distances, TagReach,
                         testing::Values(ContactCase{14, 0, true}, ContactCase{15, 0, false},
                                         ContactCase{-14, 0, true}, ContactCase{-15, 0, false},
                                         ContactCase{0, 14, true}, ContactCase{0, 15, false},
                                         ContactCase{0, -14, true}, ContactCase{0, -15, false},
                                         ContactCase{14, -14, true}));

TEST_F(MatchLoop, ClampingKeepsTheDirection) {
    place(20, 20, 200, 150);
    fx.start(2);
    fx.frame("a");
    EXPECT_EQ(players[1].x, 12);
    EXPECT_EQ(players[1].dx, -1);
    fx.frame("w");
    EXPECT_EQ(players[1].y, 12);
    EXPECT_EQ(players[1].dy, -1);
    EXPECT_EQ(players[1].dx, 0);
    fx.frame("Right");
    fx.frames(20);
    EXPECT_EQ(players[2].x, 278);
    EXPECT_EQ(players[2].dx, 1);
}

TEST_F(MatchLoop, AShotLiesInTheFrameOfItsDropAndThe90After) {
    place(20, 20, 200, 150);
    // Enough frames since the last shot for the first drop to be allowed at once.
    framesSinceShot = 50;
    fx.start(2);
    fx.frame("Enter");
    ASSERT_EQ(fx.match.lastShotSlot, 1);
    EXPECT_EQ(shots[1].x, 210);
    EXPECT_EQ(shots[1].y, 160);
    fx.frames(90);
    EXPECT_EQ(fx.match.lastShotSlot, 1);
    fx.frame();
    EXPECT_EQ(fx.match.lastShotSlot, 0);
}

TEST_F(MatchLoop, DropsNeedElevenFramesSinceTheLastAndOnlyTheRunnerDrops) {
    // This character has three shot slots, so the second drop moves on to slot 2, which tells it
    // apart from a refused one.
    fx.choose(1, 5);
    place(20, 20, 200, 150);
    framesSinceShot = 50;
    fx.start(2);
    fx.frame("q");  // player 1 is it
    EXPECT_EQ(fx.match.lastShotSlot, 0);
    fx.frame("Enter");
    EXPECT_EQ(fx.match.lastShotSlot, 1);
    fx.frames(9);
    fx.frame("Enter");  // 10 frames after the drop
    EXPECT_EQ(fx.match.lastShotSlot, 1);
    fx.frame("Enter");  // 11
    EXPECT_EQ(fx.match.lastShotSlot, 2);
}

TEST_F(MatchLoop, TheWrapToSlot1LeavesOnlyTheNewestShot) {
    fx.choose(1, 5);  // the beer bottle man cycles through 3 slots
    place(20, 20, 200, 150);
    framesSinceShot = 50;
    fx.start(2);
    std::vector<int> slots;
    for (int drop = 0; drop < 4; ++drop) {
        fx.frame("Enter");
        slots.push_back(fx.match.lastShotSlot);
        fx.frames(11);
    }
    EXPECT_EQ(slots, (std::vector<int>{1, 2, 3, 1}));
}

TEST_F(MatchLoop, ATagClearsTheShotsOfItsFrameBeforeTheyCanHit) {
    place(100, 100, 100, 105);
    fx.start(2);
    fx.frames(21);
    // A runner's shot inside the chaser's box, laid in the frame the tag comes.
    shots[1] = Shot{110, 110};
    fx.match.lastShotSlot = 1;
    framesSinceShot = 0;
    fx.frame();
    EXPECT_EQ(players[1].score, 1);
    EXPECT_EQ(players[2].score, 0);
    EXPECT_EQ(fx.match.lastShotSlot, 0);
}

TEST_F(MatchLoop, AScoreJumpingPastThePointsDoesNotEndTheMatch) {
    settings.pointsToWin = 5;
    place(100, 100, 100, 100);
    players[1].score = 4;
    fx.start(1);
    // The tag is due at once; the computer's one step away keeps the two in reach.
    fx.match.framesSinceTag = 30;
    // The match ends on equality with the points to win, tested after the whole frame. The score
    // passes from 4 through 5 to 6 before that test, so 5 is never seen.
    fx.frame("6");  // 5 from the key, then 6 from the tag in the same frame
    EXPECT_EQ(players[1].score, 6);
    EXPECT_FALSE(matchOver(fx.match));
}

TEST_F(MatchLoop, BothScoresReachingThePointsInOneFrameMakePlayer2TheWinner) {
    settings.pointsToWin = 5;
    place(100, 100, 100, 100);
    // With player 2 as it, the key takes player 1 from 4 to 5 and the tag takes player 2 from 4 to
    // 5 within one frame.
    std::swap(players[1].role, players[2].role);
    players[1].score = 4;
    players[2].score = 4;
    fx.start(1);
    fx.match.framesSinceTag = 30;
    fx.frame("6");
    EXPECT_EQ(players[1].score, 5);
    EXPECT_EQ(players[2].score, 5);
    ASSERT_TRUE(matchOver(fx.match));
    EXPECT_EQ(matchWinner(fx.match), 2);
}

TEST_F(MatchLoop, EscEndsTheProgramWithoutAResultEvenOnTheLastPoint) {
    settings.pointsToWin = 5;
    place(100, 100, 100, 105);
    players[1].score = 4;
    // Frame n reads its key at tick n: the tag of frame 22 and Esc come together.
    platform.config.keys.entries.push_back(KeyScriptEntry{22, {TypedKey{KEY_ESC, 0}}});
    try {
        runMatch(2, [](int16_t, int16_t) { ADD_FAILURE() << "a result after Esc"; });
        FAIL() << "the match returned";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, EXIT_NORMAL);
    }
    // Shows that the tag did count in the frame of the Esc key: the winning point was reached, yet
    // no result was reported.
    EXPECT_EQ(players[1].score, 5);
}

TEST_F(MatchLoop, AnimationRunsTwoFramesPerPicture) {
    place(20, 20, 200, 150);
    fx.start(2);
    std::vector<int> shown;
    for (int f = 0; f < 13; ++f) {
        fx.frame();
        shown.push_back(fx.match.animFrame);
    }
    // The pictures run 0, 1, 2, 1 and repeat every eight frames. The first 0 shows for a single
    // frame because the match starts partway through its pair.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 1, 2, 2, 1, 1, 0, 0, 1, 1, 2, 2}));
}

}  // namespace
