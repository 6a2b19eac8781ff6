#include "shell/platform/host/ending.h"

#include "shell/platform/machine/state.h"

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

void failOrNote(const std::string& message) {
    if (!platform.video || !platform.video->noteFailure) failProgram(message);
    platform.video->noteFailure(message);
}
