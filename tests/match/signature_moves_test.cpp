/*
 * Checks the characters' special moves in two ways: by calling fireSpecial and endSpecial directly
 * on a started match, and by playing frames with keys pressed, where the match loop has to start,
 * time and end the special itself. Each test calls start first and only then overrides positions,
 * roles or timers, because start chooses the characters and begins the match anew. Results are
 * read partly from the global game state, such as players, shots, specialState and specialTimer,
 * and partly from fx.match, which holds lastShotSlot and the loaded sheets. Random results are
 * predicted with peekDraws just before the call that draws them.
 */
#include "match/signature_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/random.h"
#include "support/match_fixture.h"

namespace {

// Loads the named file afresh and compares it with the sheet in use, so a test needs only the file
// name and no pixel data. The file name goes into the message, since many tests check two sheets
// in a row.
void expectSheet(const SpriteSheet& sheet, const std::string& fileName) {
    SpriteSheet expected;
    loadSpriteSheet(fileName, expected);
    EXPECT_EQ(sheet.frameSize, expected.frameSize) << fileName;
    EXPECT_EQ(sheet.words, expected.words) << fileName;
}

// Compares the raw bytes, so a change to a field that the test never mentions still shows.
bool samePlayer(const PlayerState& a, const PlayerState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The "S" a player holding exactly one special has on the scoreboard.
bool specialMarkShown(int player) {
    // Reads the mark back from the visible screen, at x 1 for player 1 and x 160 for player 2. It
    // therefore tells what was last drawn, which can differ from specialReady, and it relies on
    // the font that SetUp installs.
    return readCharacter(player == 1 ? 1 : 160, 1) == 'S';
}

struct Jump {
    int16_t x, y;
};
// Repeats the draws of a jump in the same order, x first, so that under peekDraws it gives the
// position the next jump will land on. With randomBelow(265) giving 0 to 264, x is 10 to 274; y is
// 10 to 164 in the same way.
Jump predictedJump() {
    const auto x = static_cast<int16_t>(10 + randomBelow(265));
    return {x, static_cast<int16_t>(10 + randomBelow(155))};
}

// Two characters chosen per test; player 1 starts it and player 2 the runner, far apart in their
// corners. Items never come, so that nothing but the special acts.
class Specials : public testing::Test {
  protected:
    void SetUp() override { installReadableFont(); }
    // The last two values are set after fx.start, because a fresh match begins with
    // framesSinceShot at 0. The 50 lets a test tell a special that resets the count to 0 from one
    // that leaves it alone.
    void start(int row1, int row2, int16_t playerCount = 2) {
        fx.choose(row1, row2);
        fx.start(playerCount);
        settings.itemFrequency = 1;
        framesSinceShot = 50;
    }
    void place(int p, int x, int y) {
        players[p].x = static_cast<int16_t>(x);
        players[p].y = static_cast<int16_t>(y);
    }
    // Sets both roles together, so that there is still exactly one player who is it.
    void makeRunner(int p) {
        players[p].role = ROLE_RUNNER;
        players[opponentOf(p)].role = ROLE_IT;
    }
    // Runs the special without a key press or a frame. It works on the match's own lastShotSlot
    // and sheets, so the effects are read back from fx.match.
    void fire(int p) { fireSpecial(p, fx.match.lastShotSlot, fx.match.sheets); }
    // Passes only the two sheets of the player whose special ends; the opponent's sheets and
    // lastShotSlot are not handed over.
    void end(int p) { endSpecial(p, fx.match.sheets.character[p], fx.match.sheets.shot[p]); }
    MatchFixture fx;
};

struct RefusedCase {
    const char* what;
    int row;
    int user;
    int16_t userRole;
    int16_t runningState;  // a special the user already has running
};

class RefusedSpecial : public Specials, public testing::WithParamInterface<RefusedCase> {};

// Nothing at all happens, and the "S" stays.
TEST_P(RefusedSpecial, DoesNothingAndKeepsTheSpecial) {
    // The other player is always row 4. The user becomes it by making the opponent the runner, as
    // makeRunner sets both sides.
    const RefusedCase c = GetParam();
    start(c.user == 1 ? c.row : 4, c.user == 2 ? c.row : 4);
    if (c.userRole == ROLE_RUNNER) {
        makeRunner(c.user);
    } else {
        makeRunner(opponentOf(c.user));
    }
    // The timer, the shot and the slot get values that a special would overwrite, so that even a
    // partial effect before the refusal would be noticed.
    specialState[c.user] = c.runningState;
    specialTimer[c.user] = 40;
    shots[1] = {50, 60};
    fx.match.lastShotSlot = 1;
    // Taken after the whole setup, so that the comparison covers only what fire does.
    const GameData before = gameData;
    const FrameBuffer screen = visibleScreen();
    // A refused special must not use up a random number either, or later draws would shift.
    const uint64_t draws = randomDrawCount();
    fire(c.user);
    for (int p = 1; p <= 2; ++p) EXPECT_TRUE(samePlayer(players[p], before.players[p]));
    EXPECT_EQ(specialState, before.specialState);
    EXPECT_EQ(specialTimer, before.specialTimer);
    EXPECT_EQ(framesSinceShot, before.framesSinceShot);
    EXPECT_EQ(shots[1].x, 50);
    EXPECT_EQ(fx.match.lastShotSlot, 1);
    EXPECT_EQ(randomDrawCount(), draws);
    EXPECT_EQ(visibleScreen(), screen);
}

// Row 8 works only as it, and rows 4, 5, 1 and 10 only as the runner; each is tried here in the
// wrong role, and the tests below use the right one. Row 2 works in both roles but not while a
// special of its user is running. Rows 12 to 16 are refused with nothing running, each tried in
// one role.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSpecial,
    testing::Values(
        RefusedCase{"MudHogAsTheRunner", 8, 1, ROLE_RUNNER, 0},
        RefusedCase{"KangarooAsIt", 4, 2, ROLE_IT, 0}, RefusedCase{"BeerManAsIt", 5, 1, ROLE_IT, 0},
        RefusedCase{"MonkeyAsIt", 1, 2, ROLE_IT, 0}, RefusedCase{"SpaceBoyAsIt", 10, 1, ROLE_IT, 0},
        RefusedCase{"DrinkingBirdWhileItsBoostRuns", 2, 1, ROLE_IT, 1},
        RefusedCase{"DrinkingBirdWhileTransformed", 2, 2, ROLE_RUNNER, 2},
        RefusedCase{"BigLump", 12, 1, ROLE_RUNNER, 0},
        RefusedCase{"SnouterGoblin", 13, 2, ROLE_IT, 0}, RefusedCase{"Stinko", 14, 1, ROLE_IT, 0},
        RefusedCase{"Grub", 15, 2, ROLE_RUNNER, 0},
        RefusedCase{"GummyGhoul", 16, 1, ROLE_RUNNER, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// The timer starts at -10 and the special runs until it passes 80, which makes 90 frames instead
// of 80. The opponent's speed of 9 is kept in slowSavedSpeed for the end, while the user's own
// speed stays 10.
TEST_F(Specials, TheSunSlowsTheOpponentForLongerThanTheOthers) {
    start(11, 4);
    fire(1);
    EXPECT_EQ(slowSavedSpeed, 9);
    EXPECT_EQ(players[2].walkSpeed, 5);
    EXPECT_EQ(players[1].walkSpeed, 10);
    EXPECT_EQ(specialState[1], SPECIAL_SLOW_OPPONENT);
    EXPECT_EQ(specialTimer[1], -10);
    EXPECT_EQ(players[1].specialReady, 0);
    EXPECT_FALSE(specialMarkShown(1));
    EXPECT_TRUE(specialMarkShown(2));
}

// The speed is set to 14, not raised by an amount: it starts from 3 here to show that. The
// leftover timer of 99 has to go back to 0, or the boost would be over at once.
TEST_F(Specials, TheDrinkingBirdBoostsItself) {
    start(4, 2);
    players[2].walkSpeed = 3;
    specialTimer[2] = 99;
    fire(2);
    EXPECT_EQ(players[2].walkSpeed, 14);
    EXPECT_EQ(specialState[2], SPECIAL_SPEED_BOOST);
    EXPECT_EQ(specialTimer[2], 0);
    EXPECT_EQ(players[2].specialReady, 0);
    EXPECT_FALSE(specialMarkShown(2));
}

// DUCK and SMOKEY keep their special, so it works again in the very next frame; no refresh.
TEST_F(Specials, TheDuckStopsInEitherRoleAndKeepsItsSpecial) {
    // Both players are the same character, so player 1 tests it as it and player 2 as the runner.
    start(3, 3);
    for (int user : {1, 2}) {
        players[user].dx = 1;
        players[user].dy = 0;
        // The whole screen is compared, since this special must not redraw anything, not even the
        // scoreboard.
        const FrameBuffer screen = visibleScreen();
        fire(user);
        EXPECT_EQ(players[user].dx, 0);
        EXPECT_EQ(players[user].dy, 0);
        EXPECT_EQ(players[user].specialReady, 1);
        EXPECT_EQ(specialState[user], SPECIAL_NONE);
        EXPECT_EQ(visibleScreen(), screen);
        EXPECT_TRUE(specialMarkShown(user));
    }
}

TEST_F(Specials, SmokeyAsTheRunnerLeavesASmokeShotAndJumps) {
    start(4, 9);
    place(2, 200, 120);
    fx.match.lastShotSlot = 3;
    for (int trial = 0; trial < 50; ++trial) {
        // Read before the call, because the shot is laid from the place the user leaves: from 200,
        // 120 the first one lies at 210, 130. Later trials start from wherever the last jump
        // ended.
        const int16_t x = players[2].x, y = players[2].y;
        const Jump jump = peekDraws(predictedJump);
        // Each shot resets the count to 0, so it is raised again to make the reset visible in
        // every trial. specialReady needs no such help, as this special is not used up.
        framesSinceShot = 50;
        fire(2);
        EXPECT_EQ(fx.match.lastShotSlot, 1);
        EXPECT_EQ(shots[1].x, x + 10);
        EXPECT_EQ(shots[1].y, y + 10);
        EXPECT_EQ(framesSinceShot, 0);
        EXPECT_EQ(players[2].x, jump.x);
        EXPECT_EQ(players[2].y, jump.y);
        EXPECT_EQ(players[2].specialReady, 1);
    }
}

TEST_F(Specials, SmokeyAsItJumpsWithoutAShot) {
    start(9, 4);
    // A shot and a slot other than the ones the runner's version would write, so a shot laid by
    // mistake would show.
    shots[1] = {70, 80};
    fx.match.lastShotSlot = 2;
    const Jump jump = peekDraws(predictedJump);
    fire(1);
    EXPECT_EQ(fx.match.lastShotSlot, 2);
    EXPECT_EQ(shots[1].x, 70);
    EXPECT_EQ(framesSinceShot, 50);
    EXPECT_EQ(players[1].x, jump.x);
    EXPECT_EQ(players[1].y, jump.y);
    EXPECT_EQ(players[1].specialReady, 1);
    EXPECT_TRUE(specialMarkShown(1));
}

// x is drawn before y, x in 10..274 and y in 10..164; the match loop's clamp comes later.
TEST_F(Specials, TheDevilJumpsInEitherRole) {
    start(7, 7);
    // The starting values lie outside the possible range, so the first trial replaces them.
    int16_t lowX = 999, highX = 0, lowY = 999, highY = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int user = 1 + trial % 2;
        // This special is spent by each use, unlike the smoke jump, so it is handed back before
        // every trial.
        players[user].specialReady = 1;
        const Jump jump = peekDraws(predictedJump);
        const uint64_t draws = randomDrawCount();
        fire(user);
        // Exactly two draws, one for each axis; one more or less would move the results of
        // everything drawn afterwards.
        ASSERT_EQ(randomDrawCount() - draws, 2u);
        EXPECT_EQ(players[user].x, jump.x);
        EXPECT_EQ(players[user].y, jump.y);
        EXPECT_EQ(players[user].specialReady, 0);
        lowX = std::min(lowX, jump.x);
        highX = std::max(highX, jump.x);
        lowY = std::min(lowY, jump.y);
        highY = std::max(highY, jump.y);
    }
    EXPECT_GE(lowX, 10);
    EXPECT_LE(highX, 274);
    EXPECT_GE(lowY, 10);
    EXPECT_LE(highY, 164);
}

// Every live shot vanishes, but the next drop need not wait.
TEST_F(Specials, TheMudHogAsItClearsTheField) {
    start(8, 4);
    fx.match.lastShotSlot = 3;
    // Neither the 50 from start nor the 0 of a reset, so the check below proves that the count is
    // left alone.
    framesSinceShot = 30;
    fire(1);
    EXPECT_EQ(fx.match.lastShotSlot, 0);
    EXPECT_EQ(framesSinceShot, 30);
    EXPECT_EQ(players[1].specialReady, 0);
}

// The swap is not a tag: neither score changes, though the roles do, and the two live shots stay
// on the field.
TEST_F(Specials, TheKangarooAsTheRunnerSwapsTheRoles) {
    start(1, 4);
    players[1].score = 2;
    fx.match.lastShotSlot = 2;
    fire(2);
    EXPECT_EQ(players[2].role, ROLE_IT);
    EXPECT_EQ(players[1].role, ROLE_RUNNER);
    EXPECT_EQ(players[1].score, 2);
    EXPECT_EQ(players[2].score, 0);
    EXPECT_EQ(fx.match.lastShotSlot, 2);
    EXPECT_EQ(players[2].specialReady, 0);
}

struct TrailCase {
    const char* what;
    int x, y, dx, dy;
    // In the order they are laid, the one nearest to the user first.
    Shot shots[3];
};

class BeerTrail : public Specials, public testing::WithParamInterface<TrailCase> {};

// Against the way the user walks, on its corner, wrapped in from the far side.
TEST_P(BeerTrail, LaysThreeShotsBehindTheUser) {
    const TrailCase c = GetParam();
    start(4, 5);
    place(2, c.x, c.y);
    players[2].dx = static_cast<int16_t>(c.dx);
    players[2].dy = static_cast<int16_t>(c.dy);
    fire(2);
    EXPECT_EQ(fx.match.lastShotSlot, 3);
    EXPECT_EQ(framesSinceShot, 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(shots[i].x, c.shots[i - 1].x) << "shot " << i;
        EXPECT_EQ(shots[i].y, c.shots[i - 1].y) << "shot " << i;
    }
    EXPECT_EQ(players[2].specialReady, 0);
}

// The shots are 25 pixels apart. Walking right from x 40 gives 15, then -10, which is off the
// field and comes out as 250, then 225. Walking left from 250 gives 275 and 300, and in place of
// 325 the shot lands at 95. With no direction the three lie on top of each other, and with both
// set only y changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeerTrail,
    testing::Values(TrailCase{"WalkingRight", 40, 100, 1, 0, {{15, 100}, {250, 100}, {225, 100}}},
                    TrailCase{"WalkingUp", 200, 130, 0, -1, {{200, 155}, {200, 180}, {200, 95}}},
                    TrailCase{"WalkingLeft", 250, 50, -1, 0, {{275, 50}, {300, 50}, {95, 50}}},
                    TrailCase{"WalkingDown", 100, 30, 0, 1, {{100, 5}, {100, 130}, {100, 105}}},
                    TrailCase{"StandingStill", 120, 80, 0, 0, {{120, 80}, {120, 80}, {120, 80}}},
                    TrailCase{
                        "TheVerticalWayWins", 120, 80, 1, 1, {{120, 55}, {120, 30}, {120, 5}}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Specials, PickleBoyTurnsIntoAnOrdinaryCharacter) {
    start(6, 4);
    // Repeats the choice of the new character: rows 1 to 8, drawn again as long as it is row 6,
    // which is PICKLE BOY himself. The number of draws varies, so the loop has to match the one in
    // the special exactly.
    const int16_t row = peekDraws([] {
        int16_t r = 0;
        do {
            r = static_cast<int16_t>(1 + randomBelow(8));
        } while (r == 6);
        return r;
    });
    fire(1);
    initRoster();
    // A copy, because the roster is cleared again before the values are compared.
    const CharacterEntry from = roster[row];
    clearRoster();
    EXPECT_EQ(specialState[1], SPECIAL_TRANSFORM);
    EXPECT_EQ(specialTimer[1], 0);
    EXPECT_EQ(fieldText(players[1].displayName), fieldText(from.displayName));
    EXPECT_EQ(players[1].walkSpeed, from.walkSpeed);
    EXPECT_EQ(players[1].specialReady, 0);
    expectSheet(fx.match.sheets.character[1], trimmedField(from.spriteName) + ".SPR");
    expectSheet(fx.match.sheets.shot[1], trimmedField(from.shotSpriteName) + ".SPR");
    EXPECT_FALSE(specialMarkShown(1));
}

struct HomingCase {
    const char* what;
    int row;
    // Below 0 for a longer run: from -30 it takes 110 frames to pass 80, from 0 it takes 80.
    int16_t timerStart;
    int16_t step;
    const char* sheet;
};

class HomingLaunch : public Specials, public testing::WithParamInterface<HomingCase> {};

// The match has three live shots before the launch and one after it, so the user's older shots are
// gone. Only the user's shot sheet is exchanged; the opponent keeps the bucket.
TEST_P(HomingLaunch, PutsTheOnlyLiveShotOnTheUsersCorner) {
    const HomingCase c = GetParam();
    start(4, c.row);
    place(2, 150, 90);
    fx.match.lastShotSlot = 3;
    fire(2);
    EXPECT_EQ(framesSinceShot, 0);
    EXPECT_EQ(specialState[2], SPECIAL_HOMING);
    EXPECT_EQ(specialTimer[2], c.timerStart);
    EXPECT_EQ(players[2].specialReady, 0);
    EXPECT_EQ(fx.match.lastShotSlot, 1);
    EXPECT_EQ(homingStep, c.step);
    EXPECT_EQ(shots[1].x, 150);
    EXPECT_EQ(shots[1].y, 90);
    expectSheet(fx.match.sheets.shot[2], c.sheet);
    expectSheet(fx.match.sheets.shot[1], "BUCKET.SPR");
    EXPECT_FALSE(specialMarkShown(2));
}

INSTANTIATE_TEST_SUITE_P(Cases, HomingLaunch,
                         testing::Values(HomingCase{"Monkey", 1, 0, 4, "FLEM.SPR"},
                                         HomingCase{"SpaceBoy", 10, -30, 6, "SPACEB.SPR"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Specials, EndingWithNothingRunningChangesNothing) {
    start(2, 11);
    // Past the 80 at which a special ends, to show that the timer alone does nothing without a
    // running special.
    specialTimer[1] = 90;
    const GameData before = gameData;
    end(1);
    EXPECT_TRUE(samePlayer(players[1], before.players[1]));
    EXPECT_TRUE(samePlayer(players[2], before.players[2]));
    EXPECT_EQ(specialTimer, before.specialTimer);
    EXPECT_EQ(framesSinceShot, before.framesSinceShot);
}

// Back to 9, whatever the speed was before the boost.
TEST_F(Specials, TheBoostEndsAtWalkingSpeed9) {
    start(2, 4);
    // An unusual speed before the boost, so that putting the old speed back would give 3 and fail.
    players[1].walkSpeed = 3;
    fire(1);
    specialTimer[1] = 81;
    end(1);
    EXPECT_EQ(players[1].walkSpeed, 9);
    EXPECT_EQ(specialTimer[1], 0);
    EXPECT_EQ(specialState[1], SPECIAL_NONE);
}

// PICKLE BOY with his special in hand at once; the recharge range of the character he was stays.
TEST_F(Specials, TheTransformationEndsAsPickleBoy) {
    start(4, 7);
    // Set by hand instead of firing, as a real transformation picks a random character. Row 7
    // stands in for the one he had become, and its recharge of 100 is what must remain.
    specialState[2] = SPECIAL_TRANSFORM;
    specialTimer[2] = 81;
    players[2].specialReady = 0;
    end(2);
    const PlayerState& pickle = players[2];
    EXPECT_EQ(fieldText(pickle.displayName), "   PICKLE BOY       ");
    EXPECT_EQ(fieldText(pickle.spriteName), "PICKEL  ");
    EXPECT_EQ(pickle.shotSlots, 2);
    EXPECT_EQ(pickle.walkSpeed, 8);
    EXPECT_EQ(pickle.specialReady, 1);
    EXPECT_EQ(pickle.specialRecharge, 100);
    EXPECT_EQ(fieldText(pickle.shotSpriteName), "PJAR    ");
    EXPECT_EQ(specialTimer[2], 0);
    expectSheet(fx.match.sheets.character[2], "PICKEL.SPR");
    expectSheet(fx.match.sheets.shot[2], "PJAR.SPR");
    EXPECT_TRUE(specialMarkShown(2));
}

// The usual shot sheet back, MONKEY's own or else the batteries; the timer stays where it is.
TEST_F(Specials, TheHomingShotEndsWithTheUsualSheetBack) {
    struct Case {
        int row;
        const char* sheet;
    };
    // Row 3 never launches a homing shot itself; it is here to show that the choice is MONKEY's
    // sheet or the batteries, whatever the user's own shot looks like.
    for (const Case c : {Case{1, "SMOKES.SPR"}, Case{10, "BATTERY.SPR"}, Case{3, "BATTERY.SPR"}}) {
        start(4, c.row);
        // Without this, row 1 would pass even if the end did nothing, because its usual sheet is
        // already loaded by start.
        loadSpriteSheet("FLEM.SPR", fx.match.sheets.shot[2]);
        specialState[2] = SPECIAL_HOMING;
        specialTimer[2] = 81;
        end(2);
        EXPECT_EQ(framesSinceShot, 0);
        EXPECT_EQ(specialTimer[2], 81);
        expectSheet(fx.match.sheets.shot[2], c.sheet);
    }
}

TEST_F(Specials, TheSlowEndsWithTheOpponentsSpeedBack) {
    start(4, 11);
    fire(2);
    // The end restores the 9 saved when the slow began and does not add to the present speed, so
    // this 7 is lost.
    players[1].walkSpeed = 7;  // changed meanwhile
    specialTimer[2] = 81;
    end(2);
    EXPECT_EQ(players[1].walkSpeed, 9);
    EXPECT_EQ(specialTimer[2], 0);
    EXPECT_EQ(players[2].walkSpeed, 10);
}

// ---- in the frame loop ----

struct DurationCase {
    const char* what;
    int row1, row2;
    int user;
    int16_t kind;
    int lastFrame;  // the last frame of the match in which the special still runs
};

class SpecialDuration : public Specials, public testing::WithParamInterface<DurationCase> {};

// Started by the key in frame 1; a homing shot is held where it is so that it never hits.
TEST_P(SpecialDuration, RunsUntilItsTimerPasses80) {
    const DurationCase c = GetParam();
    start(c.row1, c.row2);
    fx.frame(c.user == 1 ? "e" : "Space");
    // Has to follow the first frame, because the launch in that frame sets homingStep.
    if (c.kind == SPECIAL_HOMING) homingStep = 0;
    // Each pass checks the state left by the frame before and then plays one, so after the loop
    // exactly lastFrame frames have run. The next frame must be the one that ends the special.
    for (int frame = 2; frame <= c.lastFrame; ++frame) {
        ASSERT_EQ(specialState[c.user], c.kind) << "frame " << frame - 1;
        fx.frame();
    }
    EXPECT_EQ(specialState[c.user], c.kind);
    fx.frame();
    EXPECT_EQ(specialState[c.user], SPECIAL_NONE);
}

// The start of the timer decides the length: 0 gives 80 frames, -10 gives 90 and -30 gives 110.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialDuration,
    testing::Values(DurationCase{"DrinkingBird", 2, 4, 1, SPECIAL_SPEED_BOOST, 80},
                    DurationCase{"PickleBoy", 4, 6, 2, SPECIAL_TRANSFORM, 80},
                    DurationCase{"Monkey", 4, 1, 2, SPECIAL_HOMING, 80},
                    DurationCase{"SpaceBoy", 4, 10, 2, SPECIAL_HOMING, 110},
                    DurationCase{"TheSun", 11, 4, 1, SPECIAL_SLOW_OPPONENT, 90}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Specials, TheSunsOpponentWalksAt5For90Frames) {
    start(11, 4);
    fx.frame("e");
    // The checks cover frames 1 to 90. The last pass plays frame 91, in which the slow ends, so
    // the speed is back at 9 after the loop.
    for (int frame = 2; frame <= 91; ++frame) {
        ASSERT_EQ(players[2].walkSpeed, 5) << "frame " << frame - 1;
        fx.frame();
    }
    EXPECT_EQ(players[2].walkSpeed, 9);
}

// The shot leaves with the shot lifetime, 91 frames after the launch; the special runs on to 110
// frames, and the user cannot drop until it ends and 11 more frames have passed.
TEST_F(Specials, SpaceBoysShotLeavesBeforeItsSpecialEnds) {
    start(4, 10);
    fx.frame("Space");
    homingStep = 0;
    fx.frames(90);
    EXPECT_EQ(fx.match.lastShotSlot, 1);  // frame 91
    fx.frame();
    EXPECT_EQ(fx.match.lastShotSlot, 0);
    fx.frames(7);
    fx.frame("Enter");  // frame 100: a runner 99 frames after its last shot, but homing
    EXPECT_EQ(fx.match.lastShotSlot, 0);
    fx.frames(9);
    EXPECT_EQ(specialState[2], SPECIAL_HOMING);  // frame 109
    fx.frame("Enter");                           // 110
    EXPECT_EQ(fx.match.lastShotSlot, 0);
    fx.frame("Enter");  // 111: the keys come before the end
    EXPECT_EQ(fx.match.lastShotSlot, 0);
    EXPECT_EQ(specialState[2], SPECIAL_NONE);
    expectSheet(fx.match.sheets.shot[2], "BATTERY.SPR");
    // The end in frame 111 resets framesSinceShot, which stands at 1 after that frame. The key of
    // frame 121 therefore finds 10, which is too few, and the key of frame 122 finds 11.
    fx.frames(9);
    fx.frame("Enter");  // 121: 10 frames after the end
    EXPECT_EQ(fx.match.lastShotSlot, 0);
    fx.frame("Enter");  // 122
    EXPECT_EQ(fx.match.lastShotSlot, 1);
}

// The end gives the shot a full lifetime again: it lies still where it stopped for 91 frames.
TEST_F(Specials, MonkeysShotStaysAnother91FramesAfterItsSpecialEnds) {
    start(4, 1);
    fx.frame("Space");
    homingStep = 0;
    fx.frames(78);
    homingStep = 4;  // let it home once more in frame 80, then see it stop for good
    const Shot before = shots[1];
    fx.frame();
    // Player 1 stands in the upper left corner, so one step of 4 takes the shot up and to the
    // left.
    EXPECT_EQ(shots[1].x, before.x - 4);
    EXPECT_EQ(shots[1].y, before.y - 4);
    EXPECT_EQ(specialState[2], SPECIAL_HOMING);
    // homingStep is still 4 from here on, so it is the end of the special that holds the shot
    // still, not a step of 0.
    const Shot stopped = shots[1];
    fx.frame();  // 81: the end
    EXPECT_EQ(specialState[2], SPECIAL_NONE);
    expectSheet(fx.match.sheets.shot[2], "SMOKES.SPR");
    // The last pass plays frame 171, the 91st frame when the end's own frame 81 is counted; the
    // shot must go in frame 172.
    for (int frame = 82; frame <= 171; ++frame) {
        ASSERT_EQ(fx.match.lastShotSlot, 1) << "frame " << frame - 1;
        ASSERT_EQ(shots[1].x, stopped.x);
        ASSERT_EQ(shots[1].y, stopped.y);
        fx.frame();
    }
    EXPECT_EQ(fx.match.lastShotSlot, 1);
    fx.frame();
    EXPECT_EQ(fx.match.lastShotSlot, 0);
}

struct ApproachCase {
    const char* what;
    int row;
    int startX;
    int settledX;  // the target's x + 10 is 110
};

class HomingApproach : public Specials, public testing::WithParamInterface<ApproachCase> {};

// From the left the shot stops short of the target's point; from the right it may pass it by up
// to one step less one pixel. The y axis is still far off, so nothing hits.
TEST_P(HomingApproach, SettlesWithinAStepOfTheTarget) {
    const ApproachCase c = GetParam();
    start(4, c.row);
    place(1, 100, 20);
    // At 6 pixels a frame the shot climbs at most 72 in 12 frames, from 158 to 86, and so stays
    // well below player 1 at y 20.
    place(2, c.startX, 158);
    fire(2);
    // The farthest start needs three steps, so the shot has settled by now and must hold its x
    // from here on.
    fx.frames(4);
    for (int frame = 5; frame <= 12; ++frame) {
        fx.frame();
        ASSERT_EQ(shots[1].x, c.settledX) << "frame " << frame;
    }
    EXPECT_EQ(specialState[2], SPECIAL_HOMING);
    EXPECT_EQ(players[1].score + players[2].score, 0);
}

// The target is 110. MONKEY's shot goes from 103 to 107 and stays, as 111 would pass the target.
// From 119 it goes to 115, 111 and 107, since it still steps left at 111. SPACE BOY's goes from
// 111 to 105, the farthest a step of 6 can pass.
INSTANTIATE_TEST_SUITE_P(Cases, HomingApproach,
                         testing::Values(ApproachCase{"MonkeyFromTheLeft", 1, 103, 107},
                                         ApproachCase{"MonkeyFromTheRightByOne", 1, 117, 109},
                                         ApproachCase{"MonkeyFromTheRightExactly", 1, 118, 110},
                                         ApproachCase{"MonkeyFromTheRightByThree", 1, 119, 107},
                                         ApproachCase{"SpaceBoyFromTheLeft", 10, 101, 107},
                                         ApproachCase{"SpaceBoyFromTheRightByFive", 10, 111, 105},
                                         ApproachCase{"SpaceBoyFromTheRightByThree", 10, 125, 107}),
                         [](const auto& info) { return std::string(info.param.what); });

// The hit makes the user it in frame 1; the loop ends the special in frame 2.
TEST_F(Specials, AHomingSpecialEndsInTheFrameAfterItsUserBecomesIt) {
    start(4, 1);
    place(1, 100, 100);
    place(2, 130, 100);
    fx.frame("Space");
    EXPECT_EQ(players[2].score, 1);
    EXPECT_EQ(players[2].role, ROLE_IT);
    EXPECT_EQ(specialState[2], SPECIAL_HOMING);
    fx.frame();
    EXPECT_EQ(specialState[2], SPECIAL_NONE);
    // The end puts the count back to 0 and the same frame then counts it up once.
    EXPECT_EQ(framesSinceShot, 1);
    expectSheet(fx.match.sheets.shot[2], "SMOKES.SPR");
}

TEST_F(Specials, PickleBoyHasHisSpecialBackAtOnceAfterTheTransformation) {
    start(6, 4);
    fx.frame("e");
    fx.frames(79);
    EXPECT_EQ(specialState[1], SPECIAL_TRANSFORM);  // frame 80
    EXPECT_EQ(players[1].specialReady, 0);
    // Holds for every random choice, because his own row is never picked.
    EXPECT_NE(trimmedField(players[1].spriteName), "PICKEL");
    fx.frame();
    EXPECT_EQ(specialState[1], SPECIAL_NONE);
    EXPECT_EQ(trimmedField(players[1].spriteName), "PICKEL");
    EXPECT_EQ(players[1].specialReady, 1);
    expectSheet(fx.match.sheets.character[1], "PICKEL.SPR");
    expectSheet(fx.match.sheets.shot[1], "PJAR.SPR");
    EXPECT_TRUE(specialMarkShown(1));
    fx.frame("e");  // and he can use it again
    EXPECT_EQ(specialState[1], SPECIAL_TRANSFORM);
}

// With specials off no key starts one, in either role, and the "S" marks stay.
TEST_F(Specials, SpecialsOffMeansNoneOfThis) {
    for (int row = 1; row <= 11; ++row) {
        start(row, row);
        settings.specialsOn = 0;
        // No live shots at the start of each row, so the check at the end also shows that none was
        // laid.
        fx.match.lastShotSlot = 0;
        const GameData before = gameData;
        // Each key once with its player it and once with it the runner.
        for (const char* key : {"e", "e", "Space", "Space"}) {
            fx.frame(key);
            std::swap(players[1].role, players[2].role);
        }
        for (int p = 1; p <= 2; ++p) {
            EXPECT_TRUE(samePlayer(players[p], before.players[p])) << "row " << row;
            EXPECT_EQ(specialState[p], SPECIAL_NONE) << "row " << row;
            EXPECT_TRUE(specialMarkShown(p)) << "row " << row;
        }
        EXPECT_EQ(fx.match.lastShotSlot, 0) << "row " << row;
    }
}

}  // namespace
