#pragma once
// Items on the arena floor: the Bomb gives the other player a point, the SpeedUp makes the taker
// fast for a while, the Changer turns the taker into a random ordinary character, the Switch makes
// the two players change places. The match loop places, ages and draws the item; this is the
// pickup and the effects.
#include <cstdint>
#include <string>

#include "data/game_data.h"
#include "match/match.h"

constexpr int16_t SPEED_UP_WALK_SPEED = 13;

// The file name of an item type's sheet: "Bomb.SPR", "SpeedUp.SPR", "Changer.SPR", "Switch.SPR".
const char* itemSheetName(int16_t itemType);

// The sheet file a sprite-name field stands for: the name without its trailing blanks + ".SPR".
std::string sheetFileName(const TextField<8>& spriteName);

// Applies an item a player touches, player 1 first; itemType becomes 0 when it is taken.
void checkItemPickup(int16_t& itemType, int16_t& itemX, int16_t& itemY, MatchSheets& sheets,
                     int16_t& speedUpPlayer);

// Gives the player a random character of rows 1..8 other than row 6 and reloads both sheets.
// The special in hand goes with the old character.
void changeCharacter(int player, SpriteSheet& characterSheet, SpriteSheet& shotSheet);
