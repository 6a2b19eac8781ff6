#pragma once
// One run of the program, from the command line to the exit status. main() only calls this, so
// tests run the whole program in-process.
int runGrall(int argc, const char* const* argv);
