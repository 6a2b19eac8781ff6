#pragma once
// Defaults.set: one line of the five settings as decimal numbers separated by commas, ending in
// CR LF, e.g. "10,1,75,1,0\r\n".
#include <cstddef>
#include <string>
#include <string_view>

#include "data/game_data.h"

constexpr std::string_view SETTINGS_FILE = "Defaults.set";
// The file is one short line; a file longer than this is refused rather than read.
constexpr size_t SETTINGS_MAX_BYTES = 4096;

// Blanks and line ends before a number are skipped; a number ends at a comma, a blank or a line
// end. Exactly five whole numbers from -32768 to 32767 are read and the rest is ignored. False
// with the fault in error otherwise.
bool parseSettings(std::string_view text, GameSettings& values, std::string& error);
std::string formatSettings(const GameSettings& values);

// Reads the file into settings; a missing or bad file ends the program with a message.
void readSettings();
// Replaces the file with the settings, atomically. When it cannot be written, a window notes it to
// the player and the game goes on; without a window the run fails.
void writeSettings();
