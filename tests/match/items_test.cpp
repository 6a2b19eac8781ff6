/*
 * Checks how an item is placed on the field, who takes it and what each type then does to the
 * players. Pickup tests lay an item by hand and run the pickup check once on the fixture's match,
 * while tests of timing and placement play whole frames. Both kinds work on the global player,
 * settings and speed-up state, so each test sets the values it depends on. Random results are
 * predicted by making the same draws in the same order under peekDraws, which must come before the
 * call under test.
 */
#include "match/items.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/random.h"
#include "support/match_fixture.h"

namespace {

SpriteSheet loaded(const std::string& fileName) {
    SpriteSheet sheet;
    loadSpriteSheet(fileName, sheet);
    return sheet;
}

// The expected sheet is loaded from its data file at each call, so the comparison covers the
// picture words as well as the frame size and count. The file name in the message tells which
// sheet failed.
void expectSheet(const SpriteSheet& sheet, const std::string& fileName) {
    const SpriteSheet expected = loaded(fileName);
    EXPECT_EQ(sheet.frameSize, expected.frameSize) << fileName;
    EXPECT_EQ(sheet.frameCount, expected.frameCount) << fileName;
    EXPECT_EQ(sheet.words, expected.words) << fileName;
}

// One type number for each of the four effects. Several numbers share an effect: 1 and 2 are
// bombs, 3 to 5 speed-ups, 6 is the changer, 7 and 8 are switches.
constexpr int16_t BOMB = 1, SPEED_UP = 4, CHANGER = 6, SWITCH = 8;

// A started two-player match: player 1 (MONKEY, it) at (100, 100), player 2 (KANGAROO) far away.
class Items : public testing::Test {
  protected:
    // The match is started before the players are placed. With player 2 at (250, 150), an item
    // laid near (110, 110) is in reach of player 1 alone.
    void SetUp() override {
        fx.choose(1, 4);
        fx.start(2);
        place(1, 100, 100);
        place(2, 250, 150);
    }
    void place(int p, int x, int y) {
        players[p].x = static_cast<int16_t>(x);
        players[p].y = static_cast<int16_t>(y);
    }
    // An item of this type with its corner at (x, y), on the field before a pickup test.
    void lay(int16_t type, int x, int y) {
        Match& m = fx.match;
        m.itemType = type;
        m.itemX = static_cast<int16_t>(x);
        m.itemY = static_cast<int16_t>(y);
        // The sheet is loaded along with the type, so type and picture agree as they do after a
        // real placement.
        loadSpriteSheet(itemSheetName(type), m.itemSheet);
    }
    // Runs the pickup check without playing a frame, so no movement, tag or placement roll can
    // disturb the result. The check writes its outcome back into the match: the type becomes 0
    // once the item is taken, and speedUpPlayer names the taker of a speed-up.
    void pickUp() {
        Match& m = fx.match;
        checkItemPickup(m.itemType, m.itemX, m.itemY, m.sheets, m.speedUpPlayer);
    }
    MatchFixture fx;
};

TEST(ItemSheets, EveryTypeHasItsSheet) {
    const char* expected[9] = {"",
                               "Bomb.SPR",
                               "Bomb.SPR",
                               "SpeedUp.SPR",
                               "SpeedUp.SPR",
                               "SpeedUp.SPR",
                               "Changer.SPR",
                               "Switch.SPR",
                               "Switch.SPR"};
    for (int16_t type = 1; type <= 8; ++type) EXPECT_STREQ(itemSheetName(type), expected[type]);
}

struct TouchCase {
    int ix, iy;  // the item's corner, relative to the player's corner
    bool taken;
};

class ItemTouch : public Items, public testing::WithParamInterface<TouchCase> {};

// The offset from the player's corner must be above 0 and below 30 on both axes. With the player
// at (100, 100), an item at (129, 129) is taken, but one at (130, 110) or (100, 110) stays. A bomb
// is used because the point it gives player 2 shows the pickup a second time, apart from the
// cleared type.
TEST_P(ItemTouch, TheCornerMustLieStrictlyInsideTheBox) {
    const TouchCase c = GetParam();
    lay(BOMB, 100 + c.ix, 100 + c.iy);
    pickUp();
    EXPECT_EQ(fx.match.itemType == 0, c.taken);
    EXPECT_EQ(players[2].score, c.taken ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Corners, ItemTouch,
                         testing::Values(TouchCase{1, 1, true}, TouchCase{29, 29, true},
                                         TouchCase{15, 15, true}, TouchCase{0, 10, false},
                                         TouchCase{10, 0, false}, TouchCase{30, 10, false},
                                         TouchCase{10, 30, false}, TouchCase{-1, 10, false},
                                         TouchCase{10, -1, false}));

TEST_F(Items, NoItemOnTheFieldDoesNothing) {
    for (int16_t type : std::initializer_list<int16_t>{0, -1}) {
        lay(BOMB, 110, 110);
        // The type is overwritten after laying a bomb well inside player 1's box, so the type
        // alone can be what prevents the pickup. Zero and negative types both count as an empty
        // field and are left as they are.
        fx.match.itemType = type;
        pickUp();
        EXPECT_EQ(fx.match.itemType, type);
        EXPECT_EQ(players[1].score + players[2].score, 0);
    }
}

// The taker pays whoever is it: the point goes to the other player.
TEST_F(Items, ABombScoresForTheOtherPlayer) {
    struct Case {
        int taker;
        int16_t takerRole;
    };
    for (const Case c :
         {Case{1, ROLE_IT}, Case{1, ROLE_RUNNER}, Case{2, ROLE_IT}, Case{2, ROLE_RUNNER}}) {
        players[1].score = players[2].score = 3;
        players[c.taker].role = c.takerRole;
        players[opponentOf(c.taker)].role = c.takerRole == ROLE_IT ? ROLE_RUNNER : ROLE_IT;
        for (int16_t type : std::initializer_list<int16_t>{1, 2}) {
            // An offset of 5 on both axes puts the bomb inside the taker's box wherever that
            // player stands. Each case takes two bombs, one of each type, so the opponent goes
            // from 3 to 5 and the taker stays at 3.
            lay(type, players[c.taker].x + 5, players[c.taker].y + 5);
            pickUp();
            EXPECT_EQ(fx.match.itemType, 0);
        }
        EXPECT_EQ(players[c.taker].score, 3) << "taker " << c.taker;
        EXPECT_EQ(players[opponentOf(c.taker)].score, 5) << "taker " << c.taker;
        // The scoreboard is redrawn and captured as the new background.
        EXPECT_EQ(backgroundBuffer, visibleScreen());
    }
}

// Player 1 takes an item both touch; player 2 finds nothing left (a second Switch would undo
// the first).
TEST_F(Items, WhenBothTouchPlayer1TakesIt) {
    for (int16_t type : {BOMB, SWITCH}) {
        place(1, 100, 100);
        // The item at (110, 110) is 10 and 10 from player 1's corner and 5 and 15 from player 2's,
        // so it lies inside both boxes. After a switch the two have merely traded these places and
        // both still touch it, so the pickup has to end with the first taker.
        place(2, 105, 95);
        players[1].score = players[2].score = 0;
        lay(type, 110, 110);
        pickUp();
        EXPECT_EQ(fx.match.itemType, 0);
        if (type == BOMB) {
            EXPECT_EQ(players[1].score, 0);
            EXPECT_EQ(players[2].score, 1);
        } else {
            EXPECT_EQ(players[1].x, 105);
            EXPECT_EQ(players[1].y, 95);
            EXPECT_EQ(players[2].x, 100);
            EXPECT_EQ(players[2].y, 100);
        }
    }
}

TEST_F(Items, ASpeedUpMakesTheTakerWalkAt13) {
    for (int16_t type : std::initializer_list<int16_t>{3, 4, 5}) {
        // The previous round left the speed-up running and player 2 at 13. Both are reset so that
        // the saved speed is 9 again and not the raised one.
        speedUpActive = 0;
        players[2].walkSpeed = 9;
        lay(type, 260, 160);
        const uint64_t draws = randomDrawCount();
        pickUp();
        EXPECT_EQ(fx.match.itemType, 0);
        EXPECT_EQ(players[2].walkSpeed, 13);
        EXPECT_EQ(speedUpSavedSpeed, 9);
        EXPECT_EQ(speedUpActive, 1);
        EXPECT_EQ(speedUpTimer, 0);
        EXPECT_EQ(fx.match.speedUpPlayer, 2);
        EXPECT_EQ(players[1].walkSpeed, 8);
        // A speed-up is taken without using the random generator. An extra draw here would shift
        // every later roll of a seeded match.
        EXPECT_EQ(randomDrawCount(), draws);
    }
}

// Positions only: directions, roles, scores and the rest stay with each player.
TEST_F(Items, ASwitchExchangesPositionsOnly) {
    players[1].dx = 1;
    players[2].dy = -1;
    players[2].score = 4;
    const PlayerState before1 = players[1], before2 = players[2];
    // Type 7 sends player 1 to (250, 150) and player 2 to (100, 100). Type 8 is then laid at the
    // same spot, now inside player 2's box, and swaps them back. Two swaps cancel out, so a third
    // one follows below to leave the positions visibly exchanged.
    for (int16_t type : std::initializer_list<int16_t>{7, 8}) {
        lay(type, 110, 110);
        pickUp();
        EXPECT_EQ(fx.match.itemType, 0);
    }
    // The second Switch lay where player 1 had stood: player 2 took it and put both back.
    EXPECT_EQ(players[1].x, 100);
    lay(SWITCH, 110, 110);
    pickUp();
    EXPECT_EQ(players[1].x, 250);
    EXPECT_EQ(players[1].y, 150);
    EXPECT_EQ(players[2].x, 100);
    EXPECT_EQ(players[2].y, 100);
    EXPECT_EQ(players[1].dx, before1.dx);
    EXPECT_EQ(players[1].role, before1.role);
    EXPECT_EQ(players[2].dy, before2.dy);
    EXPECT_EQ(players[2].score, before2.score);
    EXPECT_EQ(players[2].role, before2.role);
    EXPECT_EQ(fieldText(players[1].spriteName), fieldText(before1.spriteName));
}

// The row drawn again while it is 6, and the names every row of 1..8 but 6 stands for.
int16_t predictedChangerRow() {
    // Has no fixed number of draws, since each 6 costs another one: rolls of 6, 6, 3 use three
    // draws and give row 3. It has to draw exactly as the changer does, or the predictions built
    // on it drift apart.
    int16_t row = 0;
    do {
        row = static_cast<int16_t>(1 + randomBelow(8));
    } while (row == 6);
    return row;
}

const char* const CHANGER_SPRITES[9] = {"",        "MONKEY", "DBIRD", "DUCK",  "KANGAROO",
                                        "BEERMAN", "",       "DEVIL", "MUDHOG"};

TEST_F(Items, AChangerGivesAnOrdinaryRowNeverPickleBoyAndNoSpecial) {
    std::set<int> seen;
    for (int trial = 0; trial < 150; ++trial) {
        // Starting from an empty state with a few marked fields makes it plain which values
        // survive the change and which are replaced.
        players[2] = PlayerState{};
        players[2].x = 33;
        players[2].y = 44;
        players[2].dx = -1;
        players[2].score = 7;
        players[2].role = ROLE_RUNNER;
        players[2].specialReady = 1;
        const uint64_t draws = randomDrawCount();
        const int16_t row = peekDraws(predictedChangerRow);
        // Counts the draws the prediction needs, repeats included. The peek gives the generator
        // and its counter back, so the difference measured after the change holds the changer's
        // own draws and nothing else.
        const uint64_t used = peekDraws([] {
            const uint64_t before = randomDrawCount();
            predictedChangerRow();
            return randomDrawCount() - before;
        });
        changeCharacter(2, fx.match.sheets.character[2], fx.match.sheets.shot[2]);
        ASSERT_NE(row, 6);
        seen.insert(row);
        EXPECT_EQ(randomDrawCount() - draws, used);
        EXPECT_EQ(trimmedField(players[2].spriteName), CHANGER_SPRITES[row]);
        EXPECT_EQ(players[2].specialReady, 0);
        EXPECT_EQ(players[2].x, 33);
        EXPECT_EQ(players[2].y, 44);
        EXPECT_EQ(players[2].dx, -1);
        EXPECT_EQ(players[2].score, 7);
        EXPECT_EQ(players[2].role, ROLE_RUNNER);
        // The roster is empty again outside its users.
        EXPECT_EQ(roster[row].walkSpeed, 0);
        EXPECT_EQ(roster[row].spriteName[0], '\0');
    }
    // Over 150 trials each of the seven permitted rows has to turn up, so a range cut short at
    // either end fails here.
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 7, 8}));
}

TEST_F(Items, AChangerCopiesTheWholeRowAndReloadsBothSheets) {
    initRoster();
    // The rows are copied while the roster is filled, because it is cleared again before the
    // pickups and could not be compared with afterwards.
    const CharacterEntry rows[9] = {roster[0], roster[1], roster[2], roster[3], roster[4],
                                    roster[5], roster[6], roster[7], roster[8]};
    clearRoster();
    for (int trial = 0; trial < 20; ++trial) {
        const int16_t row = peekDraws(predictedChangerRow);
        lay(CHANGER, 110, 110);
        pickUp();
        EXPECT_EQ(fx.match.itemType, 0);
        const CharacterEntry& from = rows[row];
        const PlayerState& to = players[1];
        EXPECT_EQ(fieldText(to.displayName), fieldText(from.displayName));
        EXPECT_EQ(fieldText(to.spriteName), fieldText(from.spriteName));
        EXPECT_EQ(to.shotSlots, from.shotSlots);
        EXPECT_EQ(to.walkSpeed, from.walkSpeed);
        EXPECT_EQ(to.specialRecharge, from.specialRecharge);
        EXPECT_EQ(fieldText(to.shotSpriteName), fieldText(from.shotSpriteName));
        expectSheet(fx.match.sheets.character[1], trimmedField(from.spriteName) + ".SPR");
        expectSheet(fx.match.sheets.shot[1], trimmedField(from.shotSpriteName) + ".SPR");
        // The other player's sheets are not touched.
        expectSheet(fx.match.sheets.character[2], "KANGAROO.SPR");
        expectSheet(fx.match.sheets.shot[2], "BUCKET.SPR");
    }
}

// The special in hand goes with the Changer, and comes back only through the recharge roll.
TEST_F(Items, AChangerClearsTheSpecialInHandEvenForTheSameCharacter) {
    int sameCharacter = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const std::string before = trimmedField(players[1].spriteName);
        players[1].specialReady = 1;
        lay(CHANGER, 110, 110);
        pickUp();
        EXPECT_EQ(players[1].specialReady, 0);
        sameCharacter += trimmedField(players[1].spriteName) == before;
    }
    // The new row may equal the old one, about one time in seven. At least one such repeat must
    // occur in the 60 trials, or the case in the test's name would go unchecked.
    EXPECT_GT(sameCharacter, 0);
}

// Taken in frame 1, 13 pixels a frame in frames 2..61, then the speed it had when it took the
// item, though a drinking bird's boost raised it to 14 in between.
TEST_F(Items, ASpeedUpLasts60FramesAndGivesBackTheSpeedItHad) {
    fx.choose(2, 4);
    fx.start(2);
    // A roll below 1 is always 0 and so never the 40 that places an item. Nothing new can appear
    // and disturb the 60 frames.
    settings.itemFrequency = 1;
    place(1, 100, 100);
    lay(SPEED_UP, 110, 110);
    fx.frame();
    ASSERT_EQ(speedUpActive, 1);
    EXPECT_EQ(fx.match.speedUpPlayer, 1);
    EXPECT_EQ(speedUpSavedSpeed, 9);
    for (int frame = 2; frame <= 61; ++frame) {
        // The speed is read before the frame is played. The key pressed in frame 10 therefore
        // shows from frame 11 on, as 14. The end of the speed-up puts back the saved 9, not the 13
        // or 14 in force at that moment.
        EXPECT_EQ(players[1].walkSpeed, frame <= 10 ? 13 : 14) << "frame " << frame;
        fx.frame(frame == 10 ? "e" : "");
    }
    EXPECT_EQ(speedUpActive, 0);
    EXPECT_EQ(speedUpTimer, 60);
    EXPECT_EQ(players[1].walkSpeed, 9);
    EXPECT_EQ(specialState[1], 1);  // the boost still runs
}

// The roll of 0..itemFrequency-1 comes up 40, then the type, x and y, in that order, and the
// item's own sheet is loaded.
TEST_F(Items, AnItemIsPlacedWithThreeDrawsInOrder) {
    settings.itemFrequency = 50;
    place(1, 12, 12);
    place(2, 278, 158);
    struct Placement {
        bool placed;
        int16_t type, x, y;
    };
    int placements = 0;
    std::set<int> types;
    for (int frame = 0; frame < 3000 && placements < 25; ++frame) {
        // Read before the frame is played, since the frame itself may fill the field. Frames that
        // begin with an item lying there are played but not checked.
        const bool empty = fx.match.itemType == 0;
        const Placement next = peekDraws([] {
            if (randomBelow(50) != 40) return Placement{false, 0, 0, 0};
            const auto type = static_cast<int16_t>(1 + randomBelow(8));
            const auto x = static_cast<int16_t>(15 + randomBelow(290));
            return Placement{true, type, x, static_cast<int16_t>(25 + randomBelow(150))};
        });
        const uint64_t draws = randomDrawCount();
        fx.frame();
        if (!empty) continue;
        // A roll that misses costs one draw; a hit costs four: the roll, the type, x and y. The
        // ranges drawn are 15 to 304 for x and 25 to 174 for y.
        ASSERT_EQ(randomDrawCount() - draws, next.placed ? 4u : 1u);
        if (!next.placed) continue;
        ++placements;
        types.insert(next.type);
        EXPECT_EQ(fx.match.itemX, next.x);
        EXPECT_EQ(fx.match.itemY, next.y);
        EXPECT_EQ(fx.match.itemAge, 1);
        // A player standing on it may have taken it already.
        if (fx.match.itemType != 0) {
            EXPECT_EQ(fx.match.itemType, next.type);
        }
        expectSheet(fx.match.itemSheet, itemSheetName(next.type));
    }
    EXPECT_EQ(placements, 25);
    EXPECT_GE(types.size(), 4u);
}

TEST_F(Items, NoItemIsPlacedWhileASpeedUpRuns) {
    settings.itemFrequency = 50;
    int hits = 0;
    for (int frame = 0; frame < 600; ++frame) {
        // Set afresh before each frame with the timer at 0, so the speed-up never reaches its end
        // during the 600 frames.
        speedUpActive = 1;
        speedUpTimer = 0;
        fx.match.speedUpPlayer = 1;
        speedUpSavedSpeed = players[1].walkSpeed;
        // Counts the rolls that would have placed an item on a free field. The final check needs
        // at least one, or the empty field would prove nothing. The roll is still drawn during a
        // speed-up, which keeps the count at one draw a frame.
        hits += peekDraws([] { return randomBelow(50) == 40; });
        const uint64_t draws = randomDrawCount();
        fx.frame();
        EXPECT_EQ(randomDrawCount() - draws, 1u);
        EXPECT_EQ(fx.match.itemType, 0);
    }
    EXPECT_GT(hits, 0);
}

}  // namespace
