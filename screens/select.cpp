#include "screens/select.h"

#include <array>
#include <string>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "graphics/text.h"
#include "screens/screen_common.h"
#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/draw.h"

namespace {

constexpr int LINE_COLOUR = 155;
constexpr int CURSOR_COLOUR[3] = {0, 55, 30};
constexpr int CHOSEN_BOX_X[3] = {0, 20, 270};
constexpr int CHOSEN_BOX_Y = 20;
constexpr int NAME_X[3] = {0, 20, 170};
constexpr int NAME_Y = 120;
constexpr int NAME_COLOUR[3] = {0, 30, 6};
constexpr int PRESSES_FOR_HIDDEN_2 = 10;

// The hidden characters by hiddenPick: 1 Tab or Backspace, 2 the tenth "Z" or "M", 3 the letter
// sequence, 4..8 the unlock codes 1..5.
constexpr int16_t HIDDEN_TAB = 1;
constexpr int16_t HIDDEN_PRESSES = 2;
constexpr int16_t HIDDEN_SEQUENCE = 3;
constexpr int16_t HIDDEN_FIRST_CODE = 3;  // plus the code number

// Players find these three letters for hidden character 3 by themselves: "HOT" for the sun. None
// of them means anything else on this screen, so the sequence never takes a key from another row.
const std::string SEQUENCE[3] = {"H", "O", "T"};

struct Chooser {
    int16_t slot = 1;
    int16_t chosen = 0;
    int16_t rosterIndex = 0;
    SpriteSheet sheet;
};

struct SelectScreen {
    int16_t playerCount = 0;
    std::array<Chooser, 3> chooser;  // players 1..2
    int16_t animFrame = 0;
    int16_t zPresses = 0;
    int16_t mPresses = 0;
    int16_t sequenceStep = 0;
    SpriteSheet background;
    std::array<SpriteSheet, 9> portraits;  // slots 1..8
};

bool twoPlayers(const SelectScreen& s) {
    return s.playerCount == 2;
}
bool onePlayer(const SelectScreen& s) {
    return s.playerCount == 1;
}
bool isFree(const SelectScreen& s, int player) {
    return s.chooser[player].chosen == 0;
}

// ---- building the screen --------------------------------------------------------------------

void tileHalf(const SpriteSheet& sheet, int firstX) {
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 5; ++column) {
            drawSheetFrame(sheet, firstX + 30 * column, 10 + 30 * row, visibleScreen(), 0);
        }
    }
}

void drawHalvesAndVersus(SelectScreen& s) {
    loadSpriteSheet("Back1.Spr", s.background);
    tileHalf(s.background, 10);
    loadSpriteSheet("Back2.Spr", s.background);
    tileHalf(s.background, 160);
    drawBox(10, 10, 310, 190, LINE_COLOUR);
    drawLine(160, 10, 160, 190, LINE_COLOUR);
    loadSpriteSheet("GrallV.Spr", s.background);
    drawSheetFrame(s.background, 132, 61, visibleScreen(), 0);
    loadSpriteSheet("GrallS.Spr", s.background);
    drawSheetFrame(s.background, 158, 60, visibleScreen(), 0);
}

struct Portrait {
    const char* file;
    int x, y;
};
constexpr Portrait PORTRAITS[9] = {{"", 0, 0},
                                   {"MONKEY.Spr", 38, 152},
                                   {"DBIRD.Spr", 71, 150},
                                   {"DUCK.Spr", 100, 150},
                                   {"KANGAROO.Spr", 130, 150},
                                   {"BEERMAN.Spr", 160, 152},
                                   {"PICKEL.Spr", 190, 150},
                                   {"DEVIL.Spr", 220, 150},
                                   {"MUDHOG.Spr", 250, 150}};

void drawCellsAndBoxes(SelectScreen& s) {
    for (int slot = 1; slot <= VISIBLE_CHARACTERS; ++slot) {
        loadSpriteSheet(PORTRAITS[slot].file, s.portraits[slot]);
    }
    loadSpriteSheet("BackDrop.Spr", s.background);
    for (int x = 40; x <= 250; x += 30) drawSheetFrame(s.background, x, 150, visibleScreen(), 0);
    drawSheetFrame(s.background, 20, 20, visibleScreen(), 0);
    drawSheetFrame(s.background, 270, 20, visibleScreen(), 0);
    drawBox(40, 150, 280, 180, LINE_COLOUR);
    for (int x = 70; x <= 250; x += 30) drawLine(x, 150, x, 180, LINE_COLOUR);
    drawBox(20, 20, 50, 50, LINE_COLOUR);
    drawBox(270, 20, 300, 50, LINE_COLOUR);
    for (int slot = 1; slot <= VISIBLE_CHARACTERS; ++slot) {
        drawSheetFrame(s.portraits[slot], PORTRAITS[slot].x, PORTRAITS[slot].y, visibleScreen(), 0);
    }
}

void buildScreen(SelectScreen& s) {
    clearScreen();
    initRoster();
    drawText("CHOOSE YOUR WARRIOR", 88, 1, 8, 0, 25, 0, 0);
    drawHalvesAndVersus(s);
    drawCellsAndBoxes(s);
    captureScreen();
    presentFrame();
}

// ---- taking characters ----------------------------------------------------------------------

// The sheets loaded for the hidden characters, by hiddenPick and player.
std::string hiddenSheetFile(int16_t pick, int player) {
    static constexpr const char* FILES[9] = {"",           "SMOKEY.SPR",  "SPACEBOY.SPR",
                                             "SUN.SPR",    "BigLump.Spr", "Snouter.SPR",
                                             "Stinko.Spr", "Grub.SPR",    "Gummygob.SPR"};
    if (pick == 6 && player == 2) return "Stinko.SPR";
    return FILES[pick];
}

// The bare background is shown at once, without cursors or chosen characters, until the pass
// presents its own frame.
void markTaken(SelectScreen& s, int player) {
    s.chooser[player].chosen = 1;
    restoreBackground();
    presentFrame();
}

void takeSlot(SelectScreen& s, int player) {
    Chooser& c = s.chooser[player];
    markTaken(s, player);
    c.rosterIndex = c.slot;
    loadSpriteSheet(sheetFileName(roster[c.slot].spriteName), c.sheet);
}

void takeHidden(SelectScreen& s, int player, int16_t pick) {
    markTaken(s, player);
    loadSpriteSheet(hiddenSheetFile(pick, player), s.chooser[player].sheet);
    hiddenPick[player] = pick;
}

void moveCursor(SelectScreen& s, int player, int step) {
    s.chooser[player].slot = static_cast<int16_t>(s.chooser[player].slot + step);
}

// The two players' own keys in a two-player selection, player 1's beside player 2's: in an online
// session each side may use either set for its own player.
constexpr PlayerKeyPair SELECTION_KEYS[] = {
    {TypedKey{'A', 0}, TypedKey{0, 'K'}},       {TypedKey{'D', 0}, TypedKey{0, 'M'}},
    {TypedKey{'Q', 0}, TypedKey{KEY_ENTER, 0}}, {TypedKey{KEY_TAB, 0}, TypedKey{KEY_BACKSPACE, 0}},
    {TypedKey{'Z', 0}, TypedKey{'M', 0}},       {TypedKey{'8', 0}, TypedKey{'9', 0}},
    {TypedKey{'1', 0}, TypedKey{'2', 0}},
};

// ---- code entry -----------------------------------------------------------------------------

// Positions after a code's letters hold blanks; past the sixth there is nothing to match.
bool isNextLetter(const UnlockCode& code, const std::string& key) {
    if (code.progress < 1 || code.progress > static_cast<int>(code.code.size())) return false;
    return key.size() == 1 && key[0] == code.code[code.progress - 1];
}

void advanceCodes(SelectScreen& s, int player, const std::string& key) {
    for (int n = 1; n <= UNLOCK_CODES; ++n) {
        UnlockCode& code = unlockCodes[n];
        if (!isNextLetter(code, key)) continue;
        ++code.progress;
        if (code.progress == code.length + 1 && isFree(s, player)) {
            // Nothing is drawn here: the character shows once the player has left code entry.
            s.chooser[player].chosen = 1;
            hiddenPick[player] = static_cast<int16_t>(HIDDEN_FIRST_CODE + n);
            loadSpriteSheet(hiddenSheetFile(hiddenPick[player], player), s.chooser[player].sheet);
        }
    }
}

// The screen stands still while the player types, as fast as the keyboard is polled, until he
// leaves with his own digit. Other keys between a code's letters do not break it.
void enterCodes(SelectScreen& s, int player) {
    for (int n = 1; n <= UNLOCK_CODES; ++n) unlockCodes[n].progress = 1;
    const std::string leaveKey = player == 1 ? "1" : "2";
    // A code's letters are nobody's keys: each side types them as they are.
    setPlayerKeys({});
    std::string key;
    do {
        key = readKey();
        if (!key.empty()) advanceCodes(s, player, key);
    } while (key != leaveKey);
    setPlayerKeys(SELECTION_KEYS);
}

// ---- the key map ----------------------------------------------------------------------------

// Right and Left belong to player 2 in a two-player game and to player 1 in a one-player game.
void steerByCursorKey(SelectScreen& s, int step) {
    if (twoPlayers(s) && isFree(s, 2)) {
        moveCursor(s, 2, step);
    } else if (onePlayer(s) && isFree(s, 1)) {
        moveCursor(s, 1, step);
    }
}

void countPress(SelectScreen& s, int player, int16_t& presses) {
    ++presses;
    if (presses >= PRESSES_FOR_HIDDEN_2) takeHidden(s, player, HIDDEN_PRESSES);
}

// Rows 1 to 11 of the key map: cursor keys, Enter, "D", "Q", Tab, Backspace, "U", "Z", "M".
bool handleMovesAndTakes(SelectScreen& s, const std::string& key) {
    const bool two = twoPlayers(s);
    if (key == KEY_RIGHT_TEXT) {
        steerByCursorKey(s, +1);
    } else if (key == KEY_LEFT_TEXT) {
        steerByCursorKey(s, -1);
    } else if (key == KEY_ENTER_TEXT && two && isFree(s, 2)) {
        takeSlot(s, 2);
    } else if (key == KEY_ENTER_TEXT && onePlayer(s) && isFree(s, 1)) {
        takeSlot(s, 1);
        campaignCharacter = s.chooser[1].slot;
    } else if (key == "D" && two && isFree(s, 1)) {
        moveCursor(s, 1, +1);
    } else if (key == "Q" && two && isFree(s, 1)) {
        takeSlot(s, 1);
    } else if (key == KEY_TAB_TEXT && two && isFree(s, 1)) {
        takeHidden(s, 1, HIDDEN_TAB);
    } else if (key == KEY_BACKSPACE_TEXT && two && isFree(s, 2)) {
        takeHidden(s, 2, HIDDEN_TAB);
    } else if (key == "U" && onePlayer(s)) {
        hiddenOpponents = 1;  // from the next visit on
    } else if (key == "Z" && two && isFree(s, 1)) {
        countPress(s, 1, s.zPresses);
    } else if (key == "M" && two && isFree(s, 2)) {
        countPress(s, 2, s.mPresses);
    } else {
        return false;
    }
    return true;
}

// Rows 12 to 19: the letter sequence with "8" and "9", "A", and code entry on "1" and "2".
void handleSequenceAndCodes(SelectScreen& s, const std::string& key) {
    const bool two = twoPlayers(s);
    if (key == SEQUENCE[0]) {
        s.sequenceStep = 1;
    } else if (key == SEQUENCE[1] && s.sequenceStep == 1) {
        s.sequenceStep = 2;
    } else if (key == SEQUENCE[2] && s.sequenceStep == 2) {
        s.sequenceStep = 3;
    } else if (key == "8" && s.sequenceStep == 3 && two && isFree(s, 1)) {
        takeHidden(s, 1, HIDDEN_SEQUENCE);
        s.sequenceStep = 0;
    } else if (key == "9" && s.sequenceStep == 3 && two && isFree(s, 2)) {
        takeHidden(s, 2, HIDDEN_SEQUENCE);
        s.sequenceStep = 0;
    } else if (key == "A" && two && isFree(s, 1)) {
        moveCursor(s, 1, -1);
    } else if (key == "1" && two) {
        enterCodes(s, 1);
    } else if (key == "2" && two) {
        enterCodes(s, 2);
    }
}

// The first row whose key matches and whose condition holds is carried out; nothing else is done
// with the key.
void handleKey(SelectScreen& s, const std::string& key) {
    if (!handleMovesAndTakes(s, key)) handleSequenceAndCodes(s, key);
}

// ---- the selection loop ---------------------------------------------------------------------

void wrapCursors(SelectScreen& s) {
    for (int p = 1; p <= 2; ++p) {
        if (s.chooser[p].slot == 9) s.chooser[p].slot = 1;
        if (s.chooser[p].slot == 0) s.chooser[p].slot = 8;
    }
}

// Drawn on the screen only: the next presentFrame wipes them and the next pass draws them again.
void drawCursors(const SelectScreen& s) {
    for (int p = 1; p <= 2; ++p) {
        if (p == 2 && !twoPlayers(s)) continue;
        if (!isFree(s, p)) continue;
        const int slot = s.chooser[p].slot;
        drawBox(10 + 30 * slot, 150, 40 + 30 * slot, 180, CURSOR_COLOUR[p]);
    }
}

void drawChosenCharacters(const SelectScreen& s) {
    for (int p = 1; p <= 2; ++p) {
        if (s.chooser[p].chosen == 0) continue;
        drawSheetFrame(s.chooser[p].sheet, CHOSEN_BOX_X[p], CHOSEN_BOX_Y, backBuffer, s.animFrame);
    }
}

bool everyoneHasChosen(const SelectScreen& s) {
    return !isFree(s, 1) && (!twoPlayers(s) || !isFree(s, 2));
}

void runSelectionLoop(SelectScreen& s) {
    do {
        restoreBackground();
        const std::string key = readKey();
        s.animFrame = nextAnimationFrame(s.animFrame);
        handleKey(s, key);
        wrapCursors(s);
        drawCursors(s);
        waitTicks(1);
        drawChosenCharacters(s);
        presentFrame();
    } while (!everyoneHasChosen(s));
}

// ---- the computer, the campaign, the ending -------------------------------------------------

void fixComputerCharacter(SelectScreen& s) {
    Chooser& computer = s.chooser[2];
    computer.chosen = 1;
    computer.rosterIndex = 8;
    pickComputerCharacter(computer.rosterIndex);
    loadSpriteSheet(sheetFileName(roster[computer.rosterIndex].spriteName), computer.sheet);
}

// From the first one-player win on, player 1 keeps the character he took at stage 0.
void takeCampaignCharacter(SelectScreen& s) {
    Chooser& human = s.chooser[1];
    human.chosen = 1;
    human.rosterIndex = campaignCharacter;
    loadSpriteSheet(sheetFileName(roster[campaignCharacter].spriteName, ".Spr"), human.sheet);
}

void showNames(SelectScreen& s) {
    restoreBackground();
    presentFrame();
    for (int p = 1; p <= 2; ++p) {
        if (hiddenPick[p] >= 1) {
            s.chooser[p].rosterIndex = static_cast<int16_t>(VISIBLE_CHARACTERS + hiddenPick[p]);
        }
    }
    for (int p = 1; p <= 2; ++p) {
        drawText(fieldText(roster[s.chooser[p].rosterIndex].displayName), NAME_X[p], NAME_Y, 8, 0,
                 NAME_COLOUR[p], 0, 0);
    }
    captureScreen();
}

// Both chosen characters animate in their boxes until a key, which is used up.
void showPairUntilKey(SelectScreen& s) {
    s.animFrame = 0;
    std::string key;
    do {
        restoreBackground();
        s.animFrame = nextAnimationFrame(s.animFrame);
        for (int p = 1; p <= 2; ++p) {
            drawSheetFrame(s.chooser[p].sheet, CHOSEN_BOX_X[p], CHOSEN_BOX_Y, backBuffer,
                           s.animFrame);
        }
        waitTicks(2);
        presentFrame();
        key = pollKey();
    } while (key.empty());
}

void fillPlayer(int player, const CharacterEntry& row) {
    PlayerState& p = players[player];
    p.x = player == 1 ? PLAYER_MIN_X : PLAYER_MAX_X;
    p.y = player == 1 ? PLAYER_MIN_Y : PLAYER_MAX_Y;
    p.dx = 0;
    p.dy = 0;
    p.score = 0;
    p.specialReady = 1;
    p.role = player == 1 ? ROLE_IT : ROLE_RUNNER;
    copyCharacter(row, p);
}

}  // namespace

void pickComputerCharacter(int16_t& rosterIndex) {
    // By campaignStage: the visible characters, or the hidden ones once "U" has been pressed.
    static constexpr int16_t VISIBLE_OPPONENTS[LADDER_STAGES] = {3, 5, 7, 8, 2, 1, 4, 6};
    static constexpr int16_t HIDDEN_OPPONENTS[LADDER_STAGES] = {9, 10, 11, 12, 13, 14, 15, 16};
    if (campaignStage < 0 || campaignStage >= LADDER_STAGES) return;
    rosterIndex =
        hiddenOpponents == 1 ? HIDDEN_OPPONENTS[campaignStage] : VISIBLE_OPPONENTS[campaignStage];
}

void chooseWarriors(int16_t playerCount) {
    SelectScreen s;
    s.playerCount = playerCount;
    s.chooser[1].slot = 1;
    s.chooser[2].slot = 8;
    s.chooser[1].rosterIndex = 1;
    s.chooser[2].rosterIndex = 8;
    buildScreen(s);
    if (playerCount == 1) fixComputerCharacter(s);
    if (campaignStage >= 1) {
        takeCampaignCharacter(s);
    } else {
        PlayerKeysInForce keys(twoPlayers(s) ? std::span<const PlayerKeyPair>(SELECTION_KEYS)
                                             : std::span<const PlayerKeyPair>());
        runSelectionLoop(s);
    }
    showNames(s);
    showPairUntilKey(s);
    fillPlayer(1, roster[s.chooser[1].rosterIndex]);
    fillPlayer(2, roster[s.chooser[2].rosterIndex]);
    clearRoster();
}
