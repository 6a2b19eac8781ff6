#pragma once
// The computer opponent of a one-player match: it steers player 2 once per frame, right after the
// human's keys. As the runner it flees and re-centres itself and drops shots more often at every
// stage of the ladder; as "it" it walks straight at the runner, first along y, then along x.
#include <cstdint>
#include <string>

#include "match/match.h"

// The key is not used; the other arguments go to dropShot and fireSpecial. The random draws of a
// frame come in this order: the drop draw (runner only), the direction draw (only when standing
// still), the special draw (every frame).
void computerMove(const std::string& key, int16_t& framesSinceShot, int16_t& lastShotSlot,
                  MatchSheets& sheets);

// The range n of the runner's drop roll at this stage of the ladder: a drop in 1 of n frames.
int computerDropRange(int16_t stage);
