#pragma once
// The keys of a match: directions, drops and specials. The controls set directions; the match loop
// moves the players.
#include <cstdint>
#include <string>

#include "match/match.h"

void handleKeysTwoPlayer(const std::string& key, int16_t& framesSinceShot, int16_t& lastShotSlot,
                         MatchSheets& sheets);
void handleKeysOnePlayer(const std::string& key, int16_t& framesSinceShot, int16_t& lastShotSlot,
                         MatchSheets& sheets);

// The runner, at least 11 frames since the last drop, no homing shot out.
bool mayDropShot(int player);
// The next slot (back to 1 after the player's shotSlots) at the player's (x + 10, y + 10).
void dropShot(int player, int16_t& framesSinceShot, int16_t& lastShotSlot);
// A special in hand and specials switched on.
bool mayFireSpecial(int player);

// restoreBackground, presentFrame, drawScoreboard.
void refreshScoreboard();
