#pragma once
// The match trace: one JSON object a line, written and flushed as the match runs.
#include <cstdint>
#include <filesystem>
#include <string>

#include "match/match.h"

// Starts writing the trace of this run; false with the reason when the file cannot be written.
// A line that cannot be written ends the program as a failure, and the file is removed: a cut
// trace must not pass for a whole one.
bool openTrace(const std::filesystem::path& file, uint64_t seed, std::string& error);
// Closes the trace; the reason when its last bytes could not be written, else "".
std::string closeTrace();
// Closes the trace and removes the file, when a write to it failed or the run never began.
void discardTrace();
bool tracing();
// The seed the trace's match starts show, once an online session has agreed on it.
void setTraceSeed(uint64_t seed);

void traceMatchStart(const Match& match);
void traceFrame(const Match& match, int64_t keyTick);
void traceMatchEnd(const Match& match);

// The state record of a frame (exposed for tests).
std::string traceState(const Match& match);
