#include "match/items.h"

const char* itemSheetName(int16_t itemType) {
    if (itemType <= 2) return "Bomb.SPR";
    if (itemType <= 5) return "SpeedUp.SPR";
    if (itemType == 6) return "Changer.SPR";
    return "Switch.SPR";
}

void checkItemPickup(int16_t&, int16_t&, int16_t&, MatchSheets&, int16_t&) {}

void changeCharacter(int, SpriteSheet&, SpriteSheet&) {}
