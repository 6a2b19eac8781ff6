/*
 * Ends a run by throwing ProgramEnd, and takes messages to the player either to the video device's
 * noteToPlayer or, without one, to standard error.
 */
#include "shell/platform/host/ending.h"

#include <cstdio>

#include "shell/platform/host/messages.h"
#include "shell/platform/host/state.h"

// The run unwinds to runGrall, which closes the window and the files on its way out.
void endProgramWithStatus(int status, const std::string& message) {
    throw ProgramEnd{status, message};
}

void endProgram() {
    endProgramWithStatus(EXIT_NORMAL);
}

void failProgram(const std::string& message) {
    endProgramWithStatus(EXIT_FAILURE_RUN, message);
}

void tellPlayer(const std::string& message) {
    if (platform.video && platform.video->noteToPlayer) {
        platform.video->noteToPlayer(message);
        return;
    }
    std::fprintf(stderr, "grall: %s\n", oneLine(message).c_str());
}

void failOrNote(const std::string& message) {
    // failProgram throws, so the call below is reached only when there is a noteToPlayer to call.
    if (!platform.video || !platform.video->noteToPlayer) failProgram(message);
    platform.video->noteToPlayer(message);
}
