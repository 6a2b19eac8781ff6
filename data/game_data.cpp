/*
 * Owns the one instance of the shared game data and the constant tables behind its roster and
 * unlock codes. initRoster copies the tables into the shared arrays, copyCharacter hands one row
 * to a player, and clearRoster wipes the rows again, so a player's copy has to be taken between
 * those two calls.
 */
#include "data/game_data.h"

GameData gameData;

void resetGameData() {
    // Assigns into the same object, so roster, settings and the other references bound to its
    // members stay valid.
    gameData = GameData{};
}

namespace {

struct RosterRow {
    const char* displayName;
    const char* spriteName;
    int16_t shotSlots;
    int16_t walkSpeed;
    int16_t specialReady;
    int16_t specialRecharge;
    const char* shotSpriteName;
};

// Several names begin with blanks: they are part of the name and draw as empty cells.
constexpr RosterRow ROSTER_TABLE[ROSTER_ROWS] = {
    {" SMOKING MONKEY", "MONKEY", 2, 8, 0, 225, "SMOKES"},
    {" DRINKING BIRD", "DBIRD", 1, 9, 0, 175, "GLASS"},
    {"     DUCK", "DUCK", 2, 8, 0, 0, "EGG"},
    {"BOXING KANGAROO", "KANGAROO", 1, 9, 0, 200, "BUCKET"},
    {"BEER BOTTLE MAN", "BEERMAN", 3, 8, 0, 150, "BGLASS"},
    {"   PICKLE BOY", "PICKEL", 2, 8, 0, 0, "PJAR"},
    {" CARTOON DEVIL", "DEVIL", 3, 7, 0, 100, "FIRE"},
    {"   MUD HOG", "MUDHOG", 3, 7, 0, 125, "SHIT"},
    {"     SMOKEY", "SMOKEY", 3, 8, 0, 0, "SSMOKE"},
    {"    SPACE BOY", "SPACEBOY", 2, 10, 0, 200, "BATTERY"},
    {"   THE SUN", "SUN", 3, 10, 0, 275, "FIRE"},
    {"  BIG LUMP", "BIGLUMP", 3, 11, 0, 100, "SHIT"},
    {"SNOUTER GOBLIN", "SNOUTER", 2, 8, 0, 0, "SNOT"},
    {"    STINKO", "STINKO", 3, 10, 0, 100, "FIRE"},
    {"GRUB THE SWAMP OAF", "GRUB", 3, 5, 0, 100, "FIRE"},
    {"GUMMY GHOUL", "GUMMYGOB", 3, 9, 0, 100, "CHOMPS"},
};

// The stored code is padded with blanks to six characters, so length tells where it ends: "QUOX"
// is kept with two blanks and length 4.
struct CodeRow {
    int16_t length;
    const char* code;
};

constexpr CodeRow CODE_TABLE[UNLOCK_CODES] = {
    {4, "QUOX"}, {5, "FRAMB"}, {6, "BLORTZ"}, {4, "YIMP"}, {4, "DRUV"},
};

}  // namespace

void initRoster() {
    for (int row = 1; row <= ROSTER_ROWS; ++row) {
        // The table counts from 0 and the roster from 1: row 1 takes ROSTER_TABLE[0], and
        // roster[0] is not written.
        const RosterRow& from = ROSTER_TABLE[row - 1];
        CharacterEntry& to = roster[row];
        setField(to.displayName, from.displayName);
        setField(to.spriteName, from.spriteName);
        to.shotSlots = from.shotSlots;
        to.walkSpeed = from.walkSpeed;
        to.specialReady = from.specialReady;
        to.specialRecharge = from.specialRecharge;
        setField(to.shotSpriteName, from.shotSpriteName);
    }
    for (int code = 1; code <= UNLOCK_CODES; ++code) {
        unlockCodes[code].length = CODE_TABLE[code - 1].length;
        setField(unlockCodes[code].code, CODE_TABLE[code - 1].code);
        // Another call puts a code that had advanced back to 1.
        unlockCodes[code].progress = 1;
    }
}

void clearRoster() {
    roster.fill(CharacterEntry{});
}

// The texts are copied by value, so they outlast clearRoster. Position, score and role stay as
// they were.
void copyCharacter(const CharacterEntry& row, PlayerState& player) {
    player.displayName = row.displayName;
    player.spriteName = row.spriteName;
    player.shotSlots = row.shotSlots;
    player.walkSpeed = row.walkSpeed;
    player.specialRecharge = row.specialRecharge;
    player.shotSpriteName = row.shotSpriteName;
}
