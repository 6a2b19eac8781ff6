#pragma once
#include <cstdint>

// The start-up chain: graphics mode, the generator seeded, the buffers, the settings, the machine
// code, the palette, the intro, the roster and the title screen, which runs the rest of the game.
// Ends only by ending the program.
[[noreturn]] void startGame(uint64_t seed);
