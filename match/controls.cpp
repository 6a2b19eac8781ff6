/*
 * Turns the key of a frame into at most one action: a new direction, a drop or a special.
 * Directions go into the shared players array and stay there until something sets them anew, while
 * drops and specials from a key must first pass their test. The last shot slot and the frame
 * counter are shared by both players and come from the caller by reference.
 */
#include "match/controls.h"

#include "data/game_data.h"
#include "graphics/frames.h"
#include "match/scoreboard.h"
#include "match/signature_moves.h"
#include "shell/platform/machine/keyboard.h"

namespace {

// Cursor keys arrive as a zero character and a letter; the list form keeps the zero, where a plain
// literal would end at it.
const std::string KEY_UP{'\0', 'H'};
const std::string KEY_DOWN{'\0', 'P'};
const std::string KEY_LEFT{'\0', 'K'};
const std::string KEY_RIGHT{'\0', 'M'};
const std::string KEY_ENTER_TEXT(1, static_cast<char>(KEY_ENTER));

// Sets both axes, so a turn never leaves a diagonal.
void setDirection(int player, int16_t dx, int16_t dy) {
    players[player].dx = dx;
    players[player].dy = dy;
}

// The cursor keys; true when the key was one of them.
bool steer(const std::string& key, int player) {
    if (key == KEY_UP) {
        setDirection(player, 0, -1);
    } else if (key == KEY_DOWN) {
        setDirection(player, 0, 1);
    } else if (key == KEY_LEFT) {
        setDirection(player, -1, 0);
    } else if (key == KEY_RIGHT) {
        setDirection(player, 1, 0);
    } else {
        return false;
    }
    return true;
}

void tryDrop(int player, int16_t& framesSince, int16_t& lastShotSlot) {
    if (mayDropShot(player)) dropShot(player, framesSince, lastShotSlot);
}

void trySpecial(int player, int16_t& lastShotSlot, MatchSheets& sheets) {
    if (mayFireSpecial(player)) fireSpecial(player, lastShotSlot, sheets);
}

}  // namespace

bool mayDropShot(int player) {
    // Reads the global counter, while dropShot resets its argument: the wait holds only if the
    // caller passes that same global.
    return players[player].role == ROLE_RUNNER && framesSinceShot > 10 &&
           specialState[player] != SPECIAL_HOMING;
}

void dropShot(int player, int16_t& framesSince, int16_t& lastShotSlot) {
    ++lastShotSlot;
    // With 3 slots, a drop after slot 3 gives 4, then 1. Shots are drawn and tested from 1 up to
    // lastShotSlot, so the wrap also takes slots 2 and 3 out of play.
    if (lastShotSlot > players[player].shotSlots) lastShotSlot = 1;
    // The shot lies on the dropper, 10 pixels right of and below its corner.
    shots[lastShotSlot].x = static_cast<int16_t>(players[player].x + 10);
    shots[lastShotSlot].y = static_cast<int16_t>(players[player].y + 10);
    framesSince = 0;
}

bool mayFireSpecial(int player) {
    return players[player].specialReady > 0 && settings.specialsOn == SPECIALS_ON;
}

void refreshScoreboard() {
    // The bare background must be shown before the scoreboard is drawn over it.
    restoreBackground();
    presentFrame();
    drawScoreboard();
}

void handleKeysTwoPlayer(const std::string& key, int16_t& framesSince, int16_t& lastShotSlot,
                         MatchSheets& sheets) {
    // Letters are compared in upper case, as the match loop delivers them.
    if (key == "W") {
        setDirection(1, 0, -1);
    } else if (key == "S") {
        setDirection(1, 0, 1);
    } else if (key == "A") {
        setDirection(1, -1, 0);
    } else if (key == "D") {
        setDirection(1, 1, 0);
    } else if (steer(key, 2)) {
    } else if (key == "Q") {
        tryDrop(1, framesSince, lastShotSlot);
    } else if (key == KEY_ENTER_TEXT) {
        tryDrop(2, framesSince, lastShotSlot);
    } else if (key == "E") {
        trySpecial(1, lastShotSlot, sheets);
    } else if (key == " ") {
        trySpecial(2, lastShotSlot, sheets);
    }
}

void handleKeysOnePlayer(const std::string& key, int16_t& framesSince, int16_t& lastShotSlot,
                         MatchSheets& sheets) {
    PlayerState& human = players[1];
    if (steer(key, 1)) {
    } else if (key == "6") {
        ++human.score;
        refreshScoreboard();
    } else if (key == "Z") {
        // Adds a special only when none is in hand, so repeated presses don't pile up.
        if (human.specialReady == 0) {
            human.specialReady = 1;
            refreshScoreboard();
        }
    } else if (key == "`") {
        ++human.walkSpeed;
    } else if (key == KEY_ENTER_TEXT) {
        tryDrop(1, framesSince, lastShotSlot);
    } else if (key == " ") {
        trySpecial(1, lastShotSlot, sheets);
    }
}
