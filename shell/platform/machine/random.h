#pragma once
// The pseudo-random generator: splitmix64, seeded once at start-up.
//
// Called by the game wherever it draws a number (the computer's moves, the items, the character
// select); seeded once by startPlatform, again by an online session's agreed seed.
#include <cstdint>

void seedRandom(uint64_t seed);
// A uniform r with 0 <= r < 1.
double randomUnit();
// How many times randomUnit has been called since the generator was seeded.
uint64_t randomDrawCount();
// The whole part of n x randomUnit(): a whole number from 0 to n - 1 (0 when n is 0).
int16_t randomBelow(int n);
