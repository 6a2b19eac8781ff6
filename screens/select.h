#pragma once
#include <cstdint>

// The character select before every match; the only place where a match gets its players.
void chooseWarriors(int16_t playerCount);
// The computer's character for the current campaign stage; unchanged outside stages 0..7.
void pickComputerCharacter(int16_t& rosterIndex);
