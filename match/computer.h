#pragma once
// The computer opponent of a one-player match: it steers player 2 once per frame.
#include <cstdint>
#include <string>

#include "match/match.h"

// The key is not used; the other arguments go to dropShot and fireSpecial.
void computerMove(const std::string& key, int16_t& framesSinceShot, int16_t& lastShotSlot,
                  MatchSheets& sheets);
