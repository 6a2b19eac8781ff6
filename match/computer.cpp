#include "match/computer.h"

#include "data/game_data.h"
#include "match/controls.h"
#include "match/signature_moves.h"
#include "shell/platform/machine/random.h"

namespace {

constexpr int COMPUTER = 2;
constexpr int HUMAN = 1;
constexpr int16_t ARENA_MIDDLE = 100;  // the runner re-centres toward x = 100 and y = 100
constexpr int16_t LEFT_PART = 105;     // a chaser left of this has the runner pinned at the wall
constexpr int16_t RIGHT_PART = 195;    // and right of this likewise
constexpr int DROP_ROLL_HIT = 1;
constexpr int SPECIAL_ROLL_RANGE = 100;
constexpr int SPECIAL_ROLL_HIT = 1;

void setDirection(PlayerState& player, int16_t dx, int16_t dy) {
    player.dx = dx;
    player.dy = dy;
}

// Up in the lower half, down in the upper half.
int16_t awayFromWallVertically(int16_t y) {
    return y >= ARENA_MIDDLE ? -1 : 1;
}

bool clearVertically(const PlayerState& runner, const PlayerState& chaser) {
    return chaser.y - 20 > runner.y || chaser.y + 50 < runner.y;
}

// The first case that applies; none when the two x are equal or the chaser stands at exactly
// 195 (runner to its right) or 105 (runner to its left).
void fleeAlongX(PlayerState& runner, const PlayerState& chaser) {
    const int cx = runner.x, hx = chaser.x;
    if (cx > hx && hx < RIGHT_PART) {
        setDirection(runner, 1, 0);
    } else if (cx > hx && hx > RIGHT_PART) {
        // Caught between the chaser and the right wall: slip out along y, then run back past it.
        if (cx < hx + 60) setDirection(runner, 0, awayFromWallVertically(runner.y));
        if (clearVertically(runner, chaser)) setDirection(runner, -1, 0);
    } else if (cx < hx && hx > LEFT_PART) {
        setDirection(runner, -1, 0);
    } else if (cx < hx && hx < LEFT_PART) {
        if (cx < hx - 30) setDirection(runner, 0, awayFromWallVertically(runner.y));
        if (clearVertically(runner, chaser)) setDirection(runner, 1, 0);
    }
}

bool outOfBand(int16_t own, int16_t other) {
    return own == other || own > other + 60 || own < other - 30;
}

// Toward 100 along the axis; at exactly 100 the old value stays.
void towardMiddle(int16_t position, int16_t& direction) {
    if (position < ARENA_MIDDLE) direction = 1;
    if (position > ARENA_MIDDLE) direction = -1;
}

void recentreVertically(PlayerState& runner, const PlayerState& chaser) {
    if (!outOfBand(runner.y, chaser.y)) return;
    runner.dx = 0;
    towardMiddle(runner.y, runner.dy);
}

// Comes last among the direction rules, so it wins over the two before.
void recentreHorizontally(PlayerState& runner, const PlayerState& chaser) {
    if (!outOfBand(runner.x, chaser.x)) return;
    runner.dy = 0;
    towardMiddle(runner.x, runner.dx);
}

void maybeDrop(int16_t& framesSince, int16_t& lastShotSlot) {
    // The roll is drawn every frame the computer runs, whether or not it may drop.
    const bool rolled = randomBelow(computerDropRange(campaignStage)) == DROP_ROLL_HIT;
    if (rolled && framesSince > 10 && specialState[COMPUTER] != SPECIAL_HOMING) {
        dropShot(COMPUTER, framesSince, lastShotSlot);
    }
}

void run(int16_t& framesSince, int16_t& lastShotSlot) {
    PlayerState& runner = players[COMPUTER];
    const PlayerState& chaser = players[HUMAN];
    fleeAlongX(runner, chaser);
    recentreVertically(runner, chaser);
    recentreHorizontally(runner, chaser);
    maybeDrop(framesSince, lastShotSlot);
}

// First along y, then along x; inside the window around the runner it keeps its way.
void chase() {
    PlayerState& chaser = players[COMPUTER];
    const PlayerState& runner = players[HUMAN];
    if (chaser.y >= runner.y + 35) {
        setDirection(chaser, 0, -1);
    } else if (chaser.y <= runner.y - 5) {
        setDirection(chaser, 0, 1);
    } else if (chaser.x <= runner.x - 5) {
        setDirection(chaser, 1, 0);
    } else if (chaser.x >= runner.x + 35) {
        setDirection(chaser, -1, 0);
    }
}

void walkSomewhereWhenStill() {
    PlayerState& computer = players[COMPUTER];
    if (computer.dx != 0 || computer.dy != 0) return;
    switch (1 + randomBelow(4)) {
        case 1:
            computer.dx = 1;
            break;
        case 2:
            computer.dx = -1;
            break;
        case 3:
            computer.dy = 1;
            break;
        default:
            computer.dy = -1;
            break;
    }
}

void maybeFireSpecial(int16_t& lastShotSlot, MatchSheets& sheets) {
    const bool rolled = randomBelow(SPECIAL_ROLL_RANGE) == SPECIAL_ROLL_HIT;
    if (rolled && players[COMPUTER].specialReady > 0 && settings.specialsOn == SPECIALS_ON) {
        fireSpecial(COMPUTER, lastShotSlot, sheets);
    }
}

}  // namespace

int computerDropRange(int16_t stage) {
    return (8 - stage) * 9;
}

void computerMove(const std::string&, int16_t& framesSince, int16_t& lastShotSlot,
                  MatchSheets& sheets) {
    if (players[COMPUTER].role == ROLE_RUNNER) {
        run(framesSince, lastShotSlot);
    } else if (players[COMPUTER].role == ROLE_IT) {
        chase();
    }
    walkSomewhereWhenStill();
    maybeFireSpecial(lastShotSlot, sheets);
}
