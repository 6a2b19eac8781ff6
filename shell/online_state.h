#pragma once
// The game's state as the two sides of an online session compare it: every shared record and
// global, and the match in play with its items, shots and timers.
#include <string>

// Appends the state's bytes.
void appendGameState(std::string& out);

// How the platform keeps and puts back the game's records for a rollback: every shared record and
// the frame buffers (the match in play is its frame loop's own).
struct GameStateKeeper;
GameStateKeeper gameStateKeeper();
