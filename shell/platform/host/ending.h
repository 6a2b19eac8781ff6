#pragma once
// Ending the program. The game's procedures call these from anywhere; the run unwinds to its
// entry point, which closes the window and files and exits with the status.
//
// Called by whatever ends the run: the game's Esc and its last menu, a fault in a file, the tick
// limit, the window closed; runGrall catches the end and exits with its status.
#include <string>

constexpr int EXIT_NORMAL = 0;       // the series is over, Esc in a match, the window closed
constexpr int EXIT_FAILURE_RUN = 1;  // a file that cannot be read or written, any run-time failure
constexpr int EXIT_USAGE = 2;        // unknown option, bad value, bad key script
constexpr int EXIT_MAX_TICKS = 3;    // stopped by --max-ticks

struct ProgramEnd {
    int status = EXIT_NORMAL;
    std::string message;  // one line for standard error; empty for a normal end
};

[[noreturn]] void endProgram();
[[noreturn]] void failProgram(const std::string& message);
[[noreturn]] void endProgramWithStatus(int status, const std::string& message = {});

// A failure the player can play on after, such as a save that cannot be written: in a window it
// is a note to the player (in the window's title and on standard error) and the run goes on;
// without one it ends the run as failProgram does.
void failOrNote(const std::string& message);
// A line for the player as the game goes on (the other player left an online game): in a window's
// title for a few seconds, and on standard error.
void tellPlayer(const std::string& message);
