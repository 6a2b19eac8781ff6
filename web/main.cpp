// The page's entry point: the same program with the page's options, its end told to the page,
// which may start it again (a game over, as at the DOS prompt; "Play again" after a failure).
#include <sys/stat.h>

#include "shell/program.h"

extern "C" {
// library_grall.js: the exit status for the page, once the run is over.
void grall_ended(int status);
// Whether the page starts the program again; waits for the player after a failure.
int grall_run_again(int status);
}

int main(int argc, char** argv) {
    // A process starts with the usual mask, under which new files can be read back; emscripten's
    // C library starts with 0777, which would give them no permissions at all.
    umask(022);
    for (;;) {
        const int status = runGrall(argc, argv);
        grall_ended(status);
        if (!grall_run_again(status)) return status;
    }
}
