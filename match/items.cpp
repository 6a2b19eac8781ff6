#include "match/items.h"

#include <utility>

#include "graphics/frames.h"
#include "match/controls.h"
#include "match/scoreboard.h"
#include "shell/platform/machine/random.h"

namespace {

constexpr int BOX_SIZE = 30;
// Row 6 is PICKLE BOY, whom a special turns its user back into; rows 9..16 are hidden.
constexpr int16_t CHANGER_ROWS = 8;
constexpr int16_t NEVER_CHANGED_TO = 6;

// The item's corner strictly inside the player's box.
bool touches(const PlayerState& player, int16_t itemX, int16_t itemY) {
    return player.x < itemX && itemX < player.x + BOX_SIZE && player.y < itemY &&
           itemY < player.y + BOX_SIZE;
}

// The taker pays: the point goes to the other player, whoever is it.
void explodeBomb(int taker) {
    ++players[opponentOf(taker)].score;
    // The frame as composed so far is shown once, then the bare background, over which the
    // scoreboard is redrawn and captured.
    presentFrame();
    restoreBackground();
    presentFrame();
    drawScoreboard();
}

void speedUp(int taker, int16_t& speedUpPlayer) {
    speedUpTimer = 0;
    speedUpSavedSpeed = players[taker].walkSpeed;
    players[taker].walkSpeed = SPEED_UP_WALK_SPEED;
    speedUpPlayer = static_cast<int16_t>(taker);
    speedUpActive = 1;
}

// Positions only: directions, roles and everything else stay.
void switchPlaces() {
    std::swap(players[1].x, players[2].x);
    std::swap(players[1].y, players[2].y);
}

void applyItem(int taker, int16_t& itemType, MatchSheets& sheets, int16_t& speedUpPlayer) {
    const int16_t type = itemType;
    itemType = ITEM_NONE;
    if (type <= 2) {
        explodeBomb(taker);
    } else if (type <= 5) {
        speedUp(taker, speedUpPlayer);
    } else if (type == 6) {
        changeCharacter(taker, sheets.character[taker], sheets.shot[taker]);
        refreshScoreboard();
    } else {
        switchPlaces();
    }
}

int16_t drawChangerRow() {
    int16_t row = 0;
    do {
        row = static_cast<int16_t>(1 + randomBelow(CHANGER_ROWS));
    } while (row == NEVER_CHANGED_TO);
    return row;
}

}  // namespace

const char* itemSheetName(int16_t itemType) {
    if (itemType <= 2) return "Bomb.SPR";
    if (itemType <= 5) return "SpeedUp.SPR";
    if (itemType == 6) return "Changer.SPR";
    return "Switch.SPR";
}

std::string sheetFileName(const TextField<8>& spriteName) {
    return trimmedField(spriteName) + ".SPR";
}

void checkItemPickup(int16_t& itemType, int16_t& itemX, int16_t& itemY, MatchSheets& sheets,
                     int16_t& speedUpPlayer) {
    // Once player 1 has taken the item it is gone for player 2: when both touch it, player 1 wins.
    for (int taker = 1; taker <= 2 && itemType > ITEM_NONE; ++taker) {
        if (touches(players[taker], itemX, itemY))
            applyItem(taker, itemType, sheets, speedUpPlayer);
    }
}

void changeCharacter(int player, SpriteSheet& characterSheet, SpriteSheet& shotSheet) {
    const int16_t row = drawChangerRow();
    // The roster stays empty outside its users.
    initRoster();
    PlayerState& changed = players[player];
    copyCharacter(roster[row], changed);
    changed.specialReady = roster[row].specialReady;
    loadSpriteSheet(sheetFileName(changed.spriteName), characterSheet);
    loadSpriteSheet(sheetFileName(changed.shotSpriteName), shotSheet);
    clearRoster();
}
