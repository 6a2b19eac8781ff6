#pragma once
#include <cstdint>

// The winner's picture after a match; two players are asked to play again, one player climbs the
// ladder or loses.
void showMatchResult(int16_t winner, int16_t playerCount);
