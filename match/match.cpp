#include "match/match.h"

#include "data/game_data.h"
#include "graphics/frames.h"
#include "match/computer.h"
#include "match/controls.h"
#include "match/hits.h"
#include "match/items.h"
#include "match/scoreboard.h"
#include "match/signature_moves.h"
#include "match/trace.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/draw.h"
#include "shell/platform/machine/keyboard.h"
#include "shell/platform/machine/random.h"
#include "shell/platform/online/rollback.h"

namespace {

constexpr int ARENA_LEFT = 12;
constexpr int ARENA_TOP = 12;
constexpr int ARENA_RIGHT = 308;
constexpr int ARENA_BOTTOM = 188;
constexpr int WALL_COLOUR = 150;
constexpr int FLOOR_COLOUR = 15;

// Every duration of a match is counted in frames, one frame a clock tick.
constexpr int TAG_COOLDOWN_P1_HIGHER = 20;
constexpr int TAG_COOLDOWN_P2_HIGHER = 40;
constexpr int TAG_REACH = 15;
constexpr int SHOT_LIFETIME = 90;
constexpr int ITEM_LIFETIME = 50;
constexpr int SPEEDUP_FRAMES = 60;
constexpr int SPECIAL_FRAMES = 80;
constexpr int ITEM_ROLL_HIT = 40;
constexpr int RECHARGE_ROLL_HIT = 50;

std::string sheetFile(const TextField<8>& name) {
    return trimmedField(name) + ".SPR";
}

void drawFrame(const SpriteSheet& sheet, int x, int y, int frame) {
    drawSprite(x, y, sheet, backBuffer, frame * sheet.frameSize);
}

int runnerIndex() {
    return players[1].role == ROLE_RUNNER ? 1 : 2;
}

// Frames 0, 1, 1, 2, 2, 1, 1, 0, 0, 1, ...: each value for two frames after the first.
void advanceAnimation(Match& m) {
    if (++m.animTick == 2) {
        m.animTick = 0;
        m.animFrame = static_cast<int16_t>(m.animFrame + m.animDirection);
    }
    if (m.animFrame == 3 && m.animDirection == 1) {
        m.animFrame = 1;
        m.animDirection = -1;
    }
    if (m.animFrame == -1 && m.animDirection == -1) {
        m.animFrame = 1;
        m.animDirection = 1;
    }
}

void readKey(Match& m, int64_t& keyTick) {
    m.key = upperCaseKey(pollKey());
    keyTick = lastPollTick();
}

void runControls(Match& m) {
    if (m.playerCount == 2) {
        handleKeysTwoPlayer(m.key, framesSinceShot, m.lastShotSlot, m.sheets);
    } else {
        handleKeysOnePlayer(m.key, framesSinceShot, m.lastShotSlot, m.sheets);
        computerMove(m.key, framesSinceShot, m.lastShotSlot, m.sheets);
    }
}

// A used special comes back in a frame whose roll of 0..N-1 comes up 50.
void rechargeSpecials() {
    for (int p = 1; p <= 2; ++p) {
        if (players[p].specialReady != 0 || specialState[p] != SPECIAL_NONE) continue;
        if (randomBelow(players[p].specialRecharge) == RECHARGE_ROLL_HIT) {
            players[p].specialReady = 1;
            refreshScoreboard();
        }
    }
}

void moveHomingShot(int target) {
    const int tx = players[target].x + 10, ty = players[target].y + 10;
    Shot& shot = shots[1];
    if (tx > shot.x) shot.x = static_cast<int16_t>(shot.x + homingStep);
    if (tx < shot.x) shot.x = static_cast<int16_t>(shot.x - homingStep);
    if (ty > shot.y) shot.y = static_cast<int16_t>(shot.y + homingStep);
    if (ty < shot.y) shot.y = static_cast<int16_t>(shot.y - homingStep);
}

void finishSpecial(Match& m, int p) {
    endSpecial(p, m.sheets.character[p], m.sheets.shot[p]);
    specialState[p] = SPECIAL_NONE;
}

// The timer is not reset here: after it passes 80 the end repeats every frame and finds nothing.
void runSpecialTimers(Match& m) {
    for (int p = 1; p <= 2; ++p) {
        if (specialState[p] > 0) ++specialTimer[p];
        if (specialTimer[p] > SPECIAL_FRAMES) finishSpecial(m, p);
        if (specialState[p] == SPECIAL_HOMING) {
            moveHomingShot(opponentOf(p));
            if (players[p].role == ROLE_IT) finishSpecial(m, p);
        }
    }
}

void placeItem(Match& m) {
    if (m.itemType != ITEM_NONE) return;
    if (randomBelow(settings.itemFrequency) != ITEM_ROLL_HIT || speedUpActive != 0) return;
    m.itemType = static_cast<int16_t>(1 + randomBelow(8));
    m.itemX = static_cast<int16_t>(15 + randomBelow(290));
    m.itemY = static_cast<int16_t>(25 + randomBelow(150));
    m.itemAge = 0;
    loadSpriteSheet(itemSheetName(m.itemType), m.itemSheet);
}

// The direction stays as it is: a player keeps walking into the wall until a key turns it.
void movePlayers() {
    for (int p = 1; p <= 2; ++p) {
        PlayerState& player = players[p];
        player.x = static_cast<int16_t>(player.x + player.dx * player.walkSpeed);
        player.y = static_cast<int16_t>(player.y + player.dy * player.walkSpeed);
        if (player.x < PLAYER_MIN_X) player.x = PLAYER_MIN_X;
        if (player.y < PLAYER_MIN_Y) player.y = PLAYER_MIN_Y;
        if (player.x > PLAYER_MAX_X) player.x = PLAYER_MAX_X;
        if (player.y > PLAYER_MAX_Y) player.y = PLAYER_MAX_Y;
    }
}

bool touching(const Match& m) {
    const int x1 = players[1].x, y1 = players[1].y, x2 = players[2].x, y2 = players[2].y;
    const bool across = (x2 <= x1 && x1 < x2 + TAG_REACH) || (x1 <= x2 && x2 < x1 + TAG_REACH);
    // The cool-down depends on who is higher: 21 frames when player 1 is (or both are level),
    // 41 when player 2 is.
    const bool down =
        (y1 <= y2 && y2 < y1 + TAG_REACH && m.framesSinceTag > TAG_COOLDOWN_P1_HIGHER) ||
        (y2 <= y1 && y1 < y2 + TAG_REACH && m.framesSinceTag > TAG_COOLDOWN_P2_HIGHER);
    return across && down;
}

void testTag(Match& m) {
    if (!touching(m)) return;
    m.framesSinceTag = 0;
    // The player whose index is player 1's role is the one who is it.
    ++players[players[1].role].score;
    std::swap(players[1].role, players[2].role);
    // backBuffer holds only the background at this step: the scoreboard is captured clean.
    presentFrame();
    drawScoreboard();
    m.lastShotSlot = 0;
}

void drawShots(Match& m) {
    if (m.lastShotSlot > 0 && framesSinceShot > SHOT_LIFETIME) m.lastShotSlot = 0;
    const SpriteSheet& sheet = m.sheets.shot[runnerIndex()];
    for (int slot = 1; slot <= m.lastShotSlot && slot <= SHOT_SLOTS; ++slot) {
        drawFrame(sheet, shots[slot].x, shots[slot].y, m.animFrame);
    }
}

// An expiring item is drawn one last time.
void ageItem(Match& m) {
    if (m.itemType <= ITEM_NONE) return;
    if (++m.itemAge > ITEM_LIFETIME) m.itemType = ITEM_NONE;
    drawFrame(m.itemSheet, m.itemX, m.itemY, m.animFrame);
}

void runSpeedUpTimer(const Match& m) {
    if (speedUpActive != 1) return;
    if (++speedUpTimer == SPEEDUP_FRAMES) {
        speedUpActive = 0;
        players[m.speedUpPlayer].walkSpeed = speedUpSavedSpeed;
    }
}

// Player 2 covers player 1, and both cover shots and items.
void drawPlayers(const Match& m) {
    for (int p = 1; p <= 2; ++p) {
        drawFrame(m.sheets.character[p], players[p].x, players[p].y, m.animFrame);
        if (players[p].role == ROLE_IT) {
            drawFrame(m.itSheet, players[p].x + 10, players[p].y - 5, m.animFrame);
        }
    }
}

bool escPressed(const Match& m) {
    return m.key == std::string(1, static_cast<char>(KEY_ESC));
}

}  // namespace

void startMatch(Match& m, int16_t playerCount) {
    m = Match{};
    m.playerCount = playerCount;
    clearScreen();
    drawBox(ARENA_LEFT, ARENA_TOP, ARENA_RIGHT, ARENA_BOTTOM, WALL_COLOUR);
    floodFill(ARENA_LEFT + 1, ARENA_TOP + 1, FLOOR_COLOUR, WALL_COLOUR);
    drawScoreboard();
    loadSpriteSheet(sheetFile(players[1].spriteName), m.sheets.character[1]);
    loadSpriteSheet(sheetFile(players[2].spriteName), m.sheets.character[2]);
    loadSpriteSheet(sheetFile(players[1].shotSpriteName), m.sheets.shot[1]);
    loadSpriteSheet(sheetFile(players[2].shotSpriteName), m.sheets.shot[2]);
    loadSpriteSheet("IT.SPR", m.itSheet);
    captureScreen();
    // Nothing started in an earlier match acts in this one: its specials and its SpeedUp are
    // dropped without being undone, since the character select has set both players afresh.
    for (int p = 1; p <= 2; ++p) {
        specialState[p] = SPECIAL_NONE;
        specialTimer[p] = 0;
    }
    speedUpActive = 0;
    waitTicks(1);
    traceMatchStart(m);
}

void playFrame(Match& m) {
    int64_t keyTick = 0;
    advanceAnimation(m);
    restoreBackground();
    readKey(m, keyTick);
    runControls(m);
    rechargeSpecials();
    runSpecialTimers(m);
    placeItem(m);
    movePlayers();
    testTag(m);
    drawShots(m);
    ageItem(m);
    runSpeedUpTimer(m);
    checkItemPickup(m.itemType, m.itemX, m.itemY, m.sheets, m.speedUpPlayer);
    checkShotHits(m.lastShotSlot);
    drawPlayers(m);
    presentFrame();
    waitTicks(1);
    ++m.framesSinceTag;
    ++framesSinceShot;
    ++m.frame;
    traceFrame(m, keyTick);
}

bool matchOver(const Match& m) {
    if (m.frame == 0) return false;
    return escPressed(m) || settings.pointsToWin == players[1].score ||
           settings.pointsToWin == players[2].score;
}

int16_t matchWinner(const Match& m) {
    if (escPressed(m)) return 0;
    // Both at the points to win in the same frame: player 2 wins.
    if (players[2].score == settings.pointsToWin) return 2;
    return players[1].score == settings.pointsToWin ? 1 : 0;
}

namespace {

// The two players' own keys in a two-player match, player 1's beside player 2's: in an online
// session each side may use either set for its own player.
constexpr PlayerKeyPair MATCH_KEYS[] = {
    {TypedKey{'W', 0}, TypedKey{0, 'H'}},       {TypedKey{'S', 0}, TypedKey{0, 'P'}},
    {TypedKey{'A', 0}, TypedKey{0, 'K'}},       {TypedKey{'D', 0}, TypedKey{0, 'M'}},
    {TypedKey{'Q', 0}, TypedKey{KEY_ENTER, 0}}, {TypedKey{'E', 0}, TypedKey{' ', 0}},
};

const Match* currentMatch = nullptr;

// The match's frames for the platform's frame loop, which may keep the match and put it back.
class MatchFrames final : public FrameLoop {
  public:
    explicit MatchFrames(Match& m) : m_(m) {}
    void playFrame() override { ::playFrame(m_); }
    bool over() const override { return matchOver(m_); }
    std::any save() const override { return std::any(m_); }
    void restore(const std::any& kept) override { m_ = std::any_cast<const Match&>(kept); }
    void appendState(std::string& out) const override {
        out += m_.key;
        out.push_back('\0');
        out += std::to_string(m_.frame);
        for (const SpriteSheet* sheet :
             {&m_.sheets.character[1], &m_.sheets.character[2], &m_.sheets.shot[1],
              &m_.sheets.shot[2], &m_.itSheet, &m_.itemSheet}) {
            out.append(reinterpret_cast<const char*>(sheet->words.data()),
                       sheet->words.size() * sizeof(uint16_t));
            out += std::to_string(sheet->frameSize) + ' ' + std::to_string(sheet->frameCount);
        }
    }

  private:
    Match& m_;
};

// runMatch's match, while it plays.
struct MatchInPlay {
    explicit MatchInPlay(const Match& m) { currentMatch = &m; }
    ~MatchInPlay() { currentMatch = nullptr; }
    MatchInPlay(const MatchInPlay&) = delete;
    MatchInPlay& operator=(const MatchInPlay&) = delete;
};

}  // namespace

const Match* matchInPlay() {
    return currentMatch;
}

void runMatch(int16_t playerCount, AfterMatch afterMatch) {
    Match m;
    MatchInPlay inPlay(m);
    {
        PlayerKeysInForce keys(playerCount == 2 ? std::span<const PlayerKeyPair>(MATCH_KEYS)
                                                : std::span<const PlayerKeyPair>());
        SoloKeysInForce soloKeys(playerCount == 1);
        startMatch(m, playerCount);
        // Frame by frame until the match is over; in an online session the platform may take
        // frames back and play them again, with the match as it was kept.
        MatchFrames frames(m);
        runFrameLoop(frames);
    }
    m.winner = matchWinner(m);
    traceMatchEnd(m);
    if (m.winner == 0) endProgram();
    afterMatch(m.winner, playerCount);
}
