#pragma once
// The special moves of roster rows 1..11.
#include <cstdint>

#include "match/match.h"

constexpr int16_t SPECIAL_NONE = 0;
constexpr int16_t SPECIAL_SPEED_BOOST = 1;
constexpr int16_t SPECIAL_TRANSFORM = 2;
constexpr int16_t SPECIAL_HOMING = 3;
constexpr int16_t SPECIAL_SLOW_OPPONENT = 4;

// Starts the player's special; called only when the player holds one and specials are on.
void fireSpecial(int player, int16_t& lastShotSlot, MatchSheets& sheets);
// Undoes the special the player has running; nothing when its specialState is 0.
void endSpecial(int player, SpriteSheet& characterSheet, SpriteSheet& shotSheet);
