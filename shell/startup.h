#pragma once
#include <cstdint>

// The start-up chain: graphics mode, the generator seeded, the buffers, the settings, the machine
// code, the palette, the intro, the roster and the title screen, which runs the rest of the game.
// Ends only by ending the program.
[[noreturn]] void startGame(uint64_t seed);

// Everything a run leaves behind back to its state before start-up: the platform (window, clock,
// keys, files it writes), the game data, the frame buffers and code arrays, and the trace. The
// program calls it before each run, every test fixture before and after its test.
void resetAllState();

// The game back to its state before start-up for another run in the same window: the platform
// (but the window) restarted with this seed, the game data, the frame buffers and code arrays.
void resetGameKeepingWindow(uint64_t seed);
