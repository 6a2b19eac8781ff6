/*
 * Hands the command line to runGrall and returns its result as the exit status.
 */
#include "shell/program.h"

int main(int argc, char** argv) {
    return runGrall(argc, argv);
}
