// The page's entry point: the same program with the page's options, its end told to the page.
#include "shell/program.h"

extern "C" {
// library_grall.js: the exit status for the page, once the run is over.
void grall_ended(int status);
}

int main(int argc, char** argv) {
    const int status = runGrall(argc, argv);
    grall_ended(status);
    return status;
}
