#include "match/signature_moves.h"

#include <string>
#include <utility>

#include "data/game_data.h"
#include "match/controls.h"
#include "match/items.h"
#include "shell/platform/machine/random.h"

namespace {

constexpr int16_t BOOST_WALK_SPEED = 14;
constexpr int16_t BOOST_END_WALK_SPEED = 9;  // whatever the speed was before the boost
constexpr int16_t SLOW_WALK_SPEED = 5;
constexpr int16_t SLOW_TIMER_START = -10;  // a timer starting below 0 runs longer than 80 frames
constexpr int16_t TRAIL_STEP = 25;

using Condition = bool (*)(int user);
using Effect = void (*)(int user, int16_t& lastShotSlot, MatchSheets& sheets);

struct SpecialMove {
    const char* name;  // the user's spriteName without its trailing blanks
    Condition condition;
    Effect effect;
    bool usesUp;  // the special in hand is gone afterwards, and the scoreboard says so
};

bool always(int) {
    return true;
}
bool isRunner(int user) {
    return players[user].role == ROLE_RUNNER;
}
bool isIt(int user) {
    return players[user].role == ROLE_IT;
}
bool nothingRunning(int user) {
    return specialState[user] == SPECIAL_NONE;
}

void startTimedSpecial(int user, int16_t kind, int16_t timerStart) {
    specialTimer[user] = timerStart;
    specialState[user] = kind;
}

void slowOpponent(int user, int16_t&, MatchSheets&) {
    PlayerState& opponent = players[opponentOf(user)];
    slowSavedSpeed = opponent.walkSpeed;
    opponent.walkSpeed = SLOW_WALK_SPEED;
    startTimedSpecial(user, SPECIAL_SLOW_OPPONENT, SLOW_TIMER_START);
}

void speedBoost(int user, int16_t&, MatchSheets&) {
    startTimedSpecial(user, SPECIAL_SPEED_BOOST, 0);
    players[user].walkSpeed = BOOST_WALK_SPEED;
}

void stop(int user, int16_t&, MatchSheets&) {
    players[user].dx = 0;
    players[user].dy = 0;
}

// framesSinceShot is left alone, so the next drop may come at once.
void clearField(int, int16_t& lastShotSlot, MatchSheets&) {
    lastShotSlot = 0;
}

// x in 10..274, then y in 10..164; the match loop keeps it inside the wall when it moves.
void jump(PlayerState& user) {
    user.x = static_cast<int16_t>(10 + randomBelow(265));
    user.y = static_cast<int16_t>(10 + randomBelow(155));
}

void jumpAway(int user, int16_t&, MatchSheets&) {
    jump(players[user]);
}

// The step points against the way the user walks; the later tests win.
Shot trailStep(const PlayerState& user) {
    Shot step;
    if (user.dx > 0) step = {-TRAIL_STEP, 0};
    if (user.dx < 0) step = {TRAIL_STEP, 0};
    if (user.dy > 0) step = {0, -TRAIL_STEP};
    if (user.dy < 0) step = {0, TRAIL_STEP};
    return step;
}

// A shot that left the arena comes in from the far side, the four tests in this order.
void wrapTrailShot(Shot& shot, int i, const Shot& step) {
    if (shot.x < 0) shot.x = static_cast<int16_t>(300 + i * step.x);
    if (shot.x > 300) shot.x = static_cast<int16_t>(20 + i * step.x);
    if (shot.y < 0) shot.y = static_cast<int16_t>(180 + i * step.y);
    if (shot.y > 180) shot.y = static_cast<int16_t>(20 + i * step.y);
}

// Three shots behind the user, on its corner rather than 10 pixels in like a dropped shot.
void layTrail(int user, int16_t& lastShotSlot, MatchSheets&) {
    const PlayerState& layer = players[user];
    framesSinceShot = 0;
    const Shot step = trailStep(layer);
    for (int i = 1; i <= SHOT_SLOTS; ++i) {
        shots[i].x = static_cast<int16_t>(layer.x + i * step.x);
        shots[i].y = static_cast<int16_t>(layer.y + i * step.y);
    }
    for (int i = 1; i <= SHOT_SLOTS; ++i) wrapTrailShot(shots[i], i, step);
    lastShotSlot = SHOT_SLOTS;
}

void transform(int user, int16_t&, MatchSheets& sheets) {
    startTimedSpecial(user, SPECIAL_TRANSFORM, 0);
    changeCharacter(user, sheets.character[user], sheets.shot[user]);
}

void swapRoles(int, int16_t&, MatchSheets&) {
    std::swap(players[1].role, players[2].role);
}

// Slot 1 starts on the user's own corner as the only live shot; the match loop moves it toward
// the opponent every frame. The special in hand is used up by the caller.
void launchHomingShot(int user, int16_t& lastShotSlot, MatchSheets& sheets, int16_t timerStart,
                      int16_t step, const char* sheetFile) {
    framesSinceShot = 0;
    startTimedSpecial(user, SPECIAL_HOMING, timerStart);
    lastShotSlot = 1;
    homingStep = step;
    shots[1] = {players[user].x, players[user].y};
    loadSpriteSheet(sheetFile, sheets.shot[user]);
}

void monkeyHoming(int user, int16_t& lastShotSlot, MatchSheets& sheets) {
    launchHomingShot(user, lastShotSlot, sheets, 0, 4, "FLEM.SPR");
}

// The timer starts at -30: the special lasts 110 frames, longer than the shot's 91.
void spaceBoyHoming(int user, int16_t& lastShotSlot, MatchSheets& sheets) {
    launchHomingShot(user, lastShotSlot, sheets, -30, 6, "SPACEB.SPR");
}

// Only the runner leaves a smoke shot behind; either role jumps.
void smokeAndJump(int user, int16_t& lastShotSlot, MatchSheets&) {
    PlayerState& smoker = players[user];
    if (smoker.role == ROLE_RUNNER) {
        framesSinceShot = 0;
        shots[1] = {static_cast<int16_t>(smoker.x + 10), static_cast<int16_t>(smoker.y + 10)};
        lastShotSlot = 1;
    }
    jump(smoker);
}

constexpr SpecialMove SPECIAL_MOVES[] = {
    {"SUN", always, slowOpponent, true},
    {"DBIRD", nothingRunning, speedBoost, true},
    {"DUCK", always, stop, false},
    {"MUDHOG", isIt, clearField, true},
    {"DEVIL", always, jumpAway, true},
    {"BEERMAN", isRunner, layTrail, true},
    {"PICKEL", always, transform, true},
    {"KANGAROO", isRunner, swapRoles, true},
    {"MONKEY", isRunner, monkeyHoming, true},
    {"SMOKEY", always, smokeAndJump, false},
    {"SPACEBOY", isRunner, spaceBoyHoming, true},
};

const SpecialMove* findSpecial(const std::string& name) {
    for (const SpecialMove& move : SPECIAL_MOVES) {
        if (name == move.name) return &move;
    }
    return nullptr;
}

void endSpeedBoost(int user) {
    specialTimer[user] = 0;
    specialState[user] = SPECIAL_NONE;
    players[user].walkSpeed = BOOST_END_WALK_SPEED;
}

// PICKLE BOY again, with his special in hand at once; the recharge range stays as it was.
void endTransform(int user, SpriteSheet& characterSheet, SpriteSheet& shotSheet) {
    specialTimer[user] = 0;
    PlayerState& pickle = players[user];
    setField(pickle.displayName, "   PICKLE BOY");
    setField(pickle.spriteName, "PICKEL");
    pickle.shotSlots = 2;
    pickle.walkSpeed = 8;
    pickle.specialReady = 1;
    setField(pickle.shotSpriteName, "PJAR");
    loadSpriteSheet(sheetFileName(pickle.spriteName), characterSheet);
    loadSpriteSheet(sheetFileName(pickle.shotSpriteName), shotSheet);
    refreshScoreboard();
}

// The shot stays where it stopped as an ordinary shot, for another full shot lifetime. The timer
// is left above 80.
void endHoming(int user, SpriteSheet& shotSheet) {
    framesSinceShot = 0;
    const bool monkey = trimmedField(players[user].spriteName) == "MONKEY";
    loadSpriteSheet(monkey ? "SMOKES.SPR" : "BATTERY.SPR", shotSheet);
    refreshScoreboard();
}

void endSlow(int user) {
    specialTimer[user] = 0;
    players[opponentOf(user)].walkSpeed = slowSavedSpeed;
}

}  // namespace

void fireSpecial(int player, int16_t& lastShotSlot, MatchSheets& sheets) {
    const SpecialMove* move = findSpecial(trimmedField(players[player].spriteName));
    if (move == nullptr || !move->condition(player)) return;
    move->effect(player, lastShotSlot, sheets);
    if (move->usesUp) {
        players[player].specialReady = 0;
        refreshScoreboard();
    }
}

void endSpecial(int player, SpriteSheet& characterSheet, SpriteSheet& shotSheet) {
    switch (specialState[player]) {
        case SPECIAL_SPEED_BOOST:
            endSpeedBoost(player);
            break;
        case SPECIAL_TRANSFORM:
            endTransform(player, characterSheet, shotSheet);
            break;
        case SPECIAL_HOMING:
            endHoming(player, shotSheet);
            break;
        case SPECIAL_SLOW_OPPONENT:
            endSlow(player);
            break;
        default:
            break;
    }
}
