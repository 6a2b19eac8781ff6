/*
 * Draws depend only on machine.randomState, so the same seed gives the same sequence.
 */
#include "shell/platform/machine/random.h"

#include <cmath>

#include "shell/platform/machine/state.h"

void seedRandom(uint64_t seed) {
    machine.randomState = seed;
    machine.randomDraws = 0;
}

double randomUnit() {
    machine.randomState += 0x9E3779B97F4A7C15ull;
    uint64_t z = machine.randomState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    ++machine.randomDraws;
    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53, never 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

uint64_t randomDrawCount() {
    return machine.randomDraws;
}

int16_t randomBelow(int n) {
    return static_cast<int16_t>(std::floor(static_cast<double>(n) * randomUnit()));
}
