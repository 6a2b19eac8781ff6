#include "match/computer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "data/game_data.h"
#include "match/trace.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/random.h"
#include "support/match_fixture.h"

namespace {

// A one-player match with the computer as player 2, called directly once per test step.
class Computer : public testing::Test {
  protected:
    void SetUp() override {
        fx.choose(4, 3);  // the computer as DUCK: its special only stops it
        fx.start(1);
        framesSinceShot = 50;
        // The special draw is made all the same; the tests that fire specials switch them on.
        settings.specialsOn = 0;
    }
    void place(int hx, int hy, int cx, int cy, int dx = 0, int dy = 0) {
        players[1].x = static_cast<int16_t>(hx);
        players[1].y = static_cast<int16_t>(hy);
        players[2].x = static_cast<int16_t>(cx);
        players[2].y = static_cast<int16_t>(cy);
        players[2].dx = static_cast<int16_t>(dx);
        players[2].dy = static_cast<int16_t>(dy);
    }
    void computerIsIt() {
        players[1].role = ROLE_RUNNER;
        players[2].role = ROLE_IT;
    }
    // One move; the number of random draws it made.
    uint64_t move() {
        const uint64_t before = randomDrawCount();
        computerMove("", framesSinceShot, fx.match.lastShotSlot, fx.match.sheets);
        return randomDrawCount() - before;
    }
    MatchFixture fx;
};

struct MoveCase {
    const char* what;
    int hx, hy, cx, cy;  // the human (chaser) and the computer (runner)
    int startDx, startDy;
    int dx, dy;
};

class RunnerMove : public Computer, public testing::WithParamInterface<MoveCase> {};

TEST_P(RunnerMove, FleesAndRecentres) {
    const MoveCase c = GetParam();
    place(c.hx, c.hy, c.cx, c.cy, c.startDx, c.startDy);
    // Moving afterwards: only the drop draw and the special draw.
    EXPECT_EQ(move(), 2u);
    EXPECT_EQ(players[2].dx, c.dx);
    EXPECT_EQ(players[2].dy, c.dy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerMove,
    testing::Values(
        MoveCase{"FleesRightFromAChaserInTheLeftPart", 150, 80, 180, 90, 0, 0, 1, 0},
        MoveCase{"LevelAndFarRightWalksBackTowardTheMiddle", 100, 50, 200, 50, 0, 0, -1, 0},
        MoveCase{"PinnedAtTheRightWallSlipsDown", 220, 60, 250, 70, 0, 0, 0, 1},
        MoveCase{"PinnedAtTheRightWallButClearBelowRunsBackLeft", 220, 20, 250, 75, 0, 1, -1, 0},
        MoveCase{"PinnedAtTheRightWallExactly50BelowSlipsDown", 220, 20, 250, 70, 0, 0, 0, 1},
        MoveCase{"PinnedAtTheRightWallAtY100SlipsUp", 220, 120, 250, 100, 0, 0, 0, -1},
        MoveCase{"RightOfTheChaserBy60KeepsItsWay", 200, 60, 260, 70, 0, -1, 0, -1},
        MoveCase{"LeftOfTheChaserBy30KeepsItsWay", 100, 80, 70, 90, -1, 0, -1, 0},
        MoveCase{"AboveTheChaserBy30KeepsFleeing", 150, 100, 180, 70, 0, 0, 1, 0},
        MoveCase{"ChaserAtExactly195ChangesNothing", 195, 80, 230, 90, -1, 0, -1, 0},
        MoveCase{"ChaserAtExactly105ChangesNothing", 105, 20, 90, 75, 0, -1, 0, -1},
        MoveCase{"FleesLeftFromAChaserInTheRightPart", 150, 80, 120, 90, 0, 0, -1, 0},
        // The slip-out of the left case always loses to the horizontal re-centring.
        MoveCase{"PinnedAtTheLeftWallRecentresRight", 100, 80, 60, 90, 0, -1, 1, 0},
        MoveCase{"PinnedAtTheLeftWallButClearBelowRunsBackRight", 100, 20, 80, 75, 0, -1, 1, 0},
        MoveCase{"FarBelowRecentresUp", 150, 20, 180, 120, 0, 0, 0, -1},
        MoveCase{"AtXExactly100KeepsItsHorizontalWay", 140, 80, 100, 90, 0, 0, -1, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Computer, ARunnerLeftStandingTakesARandomDirection) {
    place(150, 100, 170, 100);
    // Step 1 sends it right; level with the chaser at y = 100 it then stops and stays stopped.
    const int pick = peekDraws([] {
        randomBelow(computerDropRange(0));
        return 1 + randomBelow(4);
    });
    EXPECT_EQ(move(), 3u);
    const int expected[5][2] = {{}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    EXPECT_EQ(players[2].dx, expected[pick][0]);
    EXPECT_EQ(players[2].dy, expected[pick][1]);
}

TEST_F(Computer, TheRandomDirectionMapsOneToFourToRightLeftDownUp) {
    computerIsIt();
    const int expected[5][2] = {{}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    std::set<int> seen;
    for (int trial = 0; trial < 60; ++trial) {
        place(100, 100, 110, 110);  // inside the chaser's window, standing still
        const int pick = peekDraws([] { return 1 + randomBelow(4); });
        // No drop draw for the chaser: the direction draw, then the special draw.
        ASSERT_EQ(move(), 2u);
        EXPECT_EQ(players[2].dx, expected[pick][0]) << "pick " << pick;
        EXPECT_EQ(players[2].dy, expected[pick][1]) << "pick " << pick;
        seen.insert(pick);
    }
    EXPECT_EQ(seen.size(), 4u);
}

struct ChaseCase {
    const char* what;
    int cx, cy;  // the computer, chasing a runner at (100, 100)
    int startDx, startDy;
    int dx, dy;
};

class ChaserMove : public Computer, public testing::WithParamInterface<ChaseCase> {};

TEST_P(ChaserMove, WalksAtTheRunnerAlongYFirst) {
    const ChaseCase c = GetParam();
    computerIsIt();
    place(100, 100, c.cx, c.cy, c.startDx, c.startDy);
    EXPECT_EQ(move(), 1u);  // the special draw only
    EXPECT_EQ(players[2].dx, c.dx);
    EXPECT_EQ(players[2].dy, c.dy);
    EXPECT_EQ(fx.match.lastShotSlot, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChaserMove,
    testing::Values(ChaseCase{"Below35WalksUp", 200, 135, 1, 0, 0, -1},
                    ChaseCase{"Below34KeepsWalkingUp", 100, 134, 0, -1, 0, -1},
                    ChaseCase{"Below34AndLeftTurnsRight", 95, 134, 0, -1, 1, 0},
                    ChaseCase{"Above5WalksDown", 200, 95, -1, 0, 0, 1},
                    ChaseCase{"Above4KeepsItsWay", 100, 96, 0, -1, 0, -1},
                    ChaseCase{"Left5WalksRight", 95, 100, 0, 1, 1, 0},
                    ChaseCase{"Right35WalksLeft", 135, 100, 0, 1, -1, 0},
                    ChaseCase{"InsideTheWindowKeepsItsWay", 134, 96, 1, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Computer, DropRangeShrinksByNineAStage) {
    const int expected[8] = {72, 63, 54, 45, 36, 27, 18, 9};
    for (int16_t stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(computerDropRange(stage), expected[stage]) << "stage " << stage;
    }
}

// The runner drops exactly in the frames whose roll of 0..n-1 comes up 1, when it may drop.
TEST_F(Computer, TheRunnerDropsWhenItsRollComesUpOne) {
    for (int16_t stage = 0; stage < 8; ++stage) {
        campaignStage = stage;
        int drops = 0;
        for (int trial = 0; trial < 300; ++trial) {
            place(150, 80, 180, 90);  // fleeing right, no direction draw
            framesSinceShot = 11;
            fx.match.lastShotSlot = 0;
            const bool rolled =
                peekDraws([stage] { return randomBelow(computerDropRange(stage)) == 1; });
            move();
            ASSERT_EQ(fx.match.lastShotSlot == 1, rolled) << "stage " << stage;
            if (rolled) {
                ++drops;
                EXPECT_EQ(framesSinceShot, 0);
                EXPECT_EQ(shots[1].x, 190);
                EXPECT_EQ(shots[1].y, 100);
            }
        }
        EXPECT_GT(drops, 0) << "stage " << stage;
    }
}

// The roll is drawn all the same when the drop is not allowed.
TEST_F(Computer, NoDropTenFramesAfterTheLastOrWithAHomingShotOut) {
    campaignStage = 7;
    for (int trial = 0; trial < 200; ++trial) {
        place(150, 80, 180, 90);
        framesSinceShot = static_cast<int16_t>(trial % 2 == 0 ? 10 : 50);
        specialState[2] = static_cast<int16_t>(trial % 2 == 0 ? 0 : 3);
        EXPECT_EQ(move(), 2u);
        EXPECT_EQ(fx.match.lastShotSlot, 0);
    }
}

// The draws of a frame: drop, direction, special. DEVIL shows a special by using it up.
TEST_F(Computer, DrawsComeAsDropDirectionSpecial) {
    fx.choose(4, 7);
    fx.start(1);
    settings.specialsOn = 1;
    campaignStage = 7;
    const int expected[5][2] = {{}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    int specials = 0, drops = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        place(150, 100, 170, 100);  // left standing by the rules
        players[2].specialReady = 1;
        framesSinceShot = 50;
        fx.match.lastShotSlot = 0;
        struct Rolls {
            bool drop;
            int pick;
            bool special;
        };
        const Rolls rolls = peekDraws([] {
            const bool drop = randomBelow(9) == 1;
            const int pick = 1 + randomBelow(4);
            return Rolls{drop, pick, randomBelow(100) == 1};
        });
        const uint64_t draws = move();
        ASSERT_EQ(fx.match.lastShotSlot == 1, rolls.drop);
        ASSERT_EQ(players[2].specialReady == 0, rolls.special);
        if (rolls.special) {
            EXPECT_EQ(draws, 5u);  // the jump draws x and y
            ++specials;
        } else {
            EXPECT_EQ(draws, 3u);
            EXPECT_EQ(players[2].dx, expected[rolls.pick][0]);
            EXPECT_EQ(players[2].dy, expected[rolls.pick][1]);
        }
        drops += rolls.drop;
    }
    EXPECT_GT(specials, 0);
    EXPECT_GT(drops, 0);
}

// DUCK keeps its special, so it stops about once every 100 frames; never with specials off or
// without a special in hand, though the roll is drawn every frame.
TEST_F(Computer, TheSpecialNeedsItsRollASpecialInHandAndSpecialsOn) {
    computerIsIt();
    struct Case {
        int16_t specialsOn;
        int16_t ready;
        bool fires;
    };
    for (const Case c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 0, false}}) {
        settings.specialsOn = c.specialsOn;
        int stops = 0;
        for (int trial = 0; trial < 1000; ++trial) {
            place(100, 100, 200, 100, -1, 0);  // walking left at the runner
            players[2].specialReady = c.ready;
            const bool rolled = peekDraws([] { return randomBelow(100) == 1; });
            ASSERT_EQ(move(), 1u);
            const bool stopped = players[2].dx == 0;
            ASSERT_EQ(stopped, rolled && c.fires);
            EXPECT_EQ(players[2].specialReady, c.ready);
            stops += stopped;
        }
        EXPECT_EQ(stops > 0, c.fires);
    }
}

// A long one-player match with items, specials and a human who keeps pressing keys: its trace,
// which records the draws of every frame.
std::string seededMatchTrace(uint64_t seed) {
    MatchFixture fx(seed);
    std::string error;
    EXPECT_TRUE(openTrace(fx.data.file("trace.jsonl"), seed, error)) << error;
    fx.choose(5, 1);
    fx.start(1);
    settings.pointsToWin = 75;
    settings.itemFrequency = 50;
    campaignStage = 7;
    const char* keys[] = {"Right", "Down", "Enter", "Left", "Space", "Up", "Z"};
    for (int frame = 0; frame < 1500 && !matchOver(fx.match); ++frame) {
        fx.frame(frame % 5 == 0 ? keys[frame / 5 % 7] : "");
    }
    closeTrace();
    return fx.data.read("trace.jsonl");
}

TEST(OnePlayerMatch, ASeededMatchPlaysTheSameToTheDraw) {
    const std::string first = seededMatchTrace(4242);
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 1000);
    EXPECT_EQ(seededMatchTrace(4242), first);
    EXPECT_NE(seededMatchTrace(4243), first);
}

// The whole program: past the intro's two keys, "1" on the title, Enter on the character select
// and any key on its final picture; then the human walks about, drops and fires while the
// computer plays, until the tick limit stops the run.
std::string seededProgramTrace(const TestDataFolder& data, const std::string& seed) {
    std::string keys = "10 x\n300 x\n500 1\n900 Enter\n1000 x\n";
    const char* matchKeys[] = {"Right", "Down", "Enter", "Left", "Space", "Up"};
    for (int i = 0; i < 300; ++i) {
        keys += std::to_string(1100 + 7 * i) + " " + matchKeys[i % 6] + "\n";
    }
    data.write("keys.txt", keys);
    const std::string trace = "trace-" + seed + ".jsonl";
    const int status =
        runGrallInProcess(data, {"--seed", seed, "--keys", data.file("keys.txt"), "--trace",
                                 data.file(trace), "--max-ticks", "4000"});
    EXPECT_EQ(status, 3);  // stopped by the tick limit
    return data.read(trace);
}

TEST(OnePlayerMatch, ASeededRunOfTheProgramWritesTheSameTraceTwice) {
    TestDataFolder data;
    const std::string first = seededProgramTrace(data, "31");
    ASSERT_EQ(first.rfind("{\"event\":\"match_start\",\"match\":1,\"players\":1,\"seed\":31,", 0),
              0u)
        << first.substr(0, 200);
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 2000);
    EXPECT_EQ(seededProgramTrace(data, "31"), first);
    EXPECT_NE(seededProgramTrace(data, "32"), first);
}

}  // namespace
