#pragma once
// The special moves of roster rows 1..11, recognised by the user's sprite name. Six act at once;
// five run for a while, recorded as a kind in the user's specialState with its frames counted in
// specialTimer, and are undone by endSpecial when the match loop finds the time is up.
#include <cstdint>

#include "match/match.h"

constexpr int16_t SPECIAL_NONE = 0;
constexpr int16_t SPECIAL_SPEED_BOOST = 1;
constexpr int16_t SPECIAL_TRANSFORM = 2;
constexpr int16_t SPECIAL_HOMING = 3;
constexpr int16_t SPECIAL_SLOW_OPPONENT = 4;

// Starts the player's special; called only when the player holds one and specials are on. A name
// not among the specials, or a condition that does not hold, does nothing and keeps the special.
void fireSpecial(int player, int16_t& lastShotSlot, MatchSheets& sheets);
// Undoes the special the player has running; nothing when its specialState is 0. The match loop
// sets the specialState to 0 right after.
void endSpecial(int player, SpriteSheet& characterSheet, SpriteSheet& shotSheet);
