// grall_peak_memory FILE PROGRAM [ARGUMENT...]
//
// Runs PROGRAM as a child and writes its peak resident memory in KiB (ru_maxrss) and a line end
// to FILE, then ends as the child ended: with its exit status, or by its signal.
//
// Why a process of its own: Linux counts in a process's peak the memory it held before exec, so a
// program started straight from a large test or a Python script (fork, vfork or posix_spawn alike)
// reports at least the peak of its parent. Started from this small program it reports its own.
// SIGTERM, SIGINT and SIGHUP are passed on to the child, so a caller can end it as it would the
// program itself. Built without sanitizers, so that its own memory stays small.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

volatile pid_t child = 0;

void passOn(int signalNumber) {
    if (child > 0) kill(child, signalNumber);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaction(signalNumber, &action, nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], argv[2], std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        execv(argv[2], argv + 2);
        std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[2], std::strerror(errno));
        _exit(127);
    }
    child = pid;

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "%s: lost %s: %s\n", argv[0], argv[2], std::strerror(errno));
            return 1;
        }
    }
    if (std::FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    } else {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 1;
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
