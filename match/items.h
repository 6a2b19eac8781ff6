#pragma once
// Items on the arena floor: Bomb, SpeedUp, Changer, Switch.
#include <cstdint>

#include "match/match.h"

// The file name of an item type's sheet: "Bomb.SPR", "SpeedUp.SPR", "Changer.SPR", "Switch.SPR".
const char* itemSheetName(int16_t itemType);

// Applies an item a player touches, player 1 first; itemType becomes 0 when it is taken.
void checkItemPickup(int16_t& itemType, int16_t& itemX, int16_t& itemY, MatchSheets& sheets,
                     int16_t& speedUpPlayer);

// Gives the player a random character of rows 1..8 other than row 6 and reloads both sheets.
void changeCharacter(int player, SpriteSheet& characterSheet, SpriteSheet& shotSheet);
