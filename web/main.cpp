// The page's entry point: the same program with the page's options, its end told to the page,
// which may start it again (a game over, as at the DOS prompt; "Play again" after a failure).
#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "shell/program.h"

extern "C" {
// library_grall.js: the exit status for the page, once the run is over.
void grall_ended(int status);
// Whether the page starts the program again (1), again without the online session's options (2),
// or not (0); waits for the player after a failure.
int grall_run_again(int status);
}

namespace {

// The arguments without the session's (--host, --relay ADDRESS, --join ROOM@ADDRESS, each also
// as --option=value): an online game's end ends the session, and each side plays on alone.
std::vector<char*> withoutSession(const std::vector<char*>& arguments) {
    std::vector<char*> alone;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--host" || argument.starts_with("--host=") ||
            argument.starts_with("--relay=") || argument.starts_with("--join=")) {
            continue;
        }
        if (argument == "--relay" || argument == "--join") {
            ++i;  // and its value
            continue;
        }
        alone.push_back(arguments[i]);
    }
    return alone;
}

}  // namespace

int main(int argc, char** argv) {
    // A process starts with the usual mask, under which new files can be read back; emscripten's
    // C library starts with 0777, which would give them no permissions at all.
    umask(022);
    std::vector<char*> arguments(argv, argv + argc);
    for (;;) {
        const int status = runGrall(static_cast<int>(arguments.size()), arguments.data());
        grall_ended(status);
        const int again = grall_run_again(status);
        if (again == 0) return status;
        if (again == 2) arguments = withoutSession(arguments);
    }
}
