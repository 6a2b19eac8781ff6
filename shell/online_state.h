#pragma once
// The game's state as the two sides of an online session compare it: every shared record and
// global, and the match in play with its items, shots and timers.
#include <string>

// Appends the state's bytes.
void appendGameState(std::string& out);
