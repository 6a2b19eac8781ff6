// Settings are never lost: the real program answers the options screen and saves Defaults.set,
// and is killed at every step of the save, or finds its save refused (a full disk, a file size
// limit, a folder it may not write). Defaults.set is then always the old file or the new one,
// whole, and a refused save ends the program with one line saying which file and why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/test_data.h"

namespace {

constexpr const char* OLD_SETTINGS = "10,1,75,1,0\r\n";
constexpr const char* NEW_SETTINGS = "20,1,75,0,0\r\n";
// The intro is left with two keys and the title takes "O" at its first look; the options are
// then answered 20 points, bars, sometimes, specials off, and the screen is left with Space. The
// run then stops at its tick limit in the character select.
constexpr const char* SAVING_KEYS =
    "seed 1\n0 x y O\n70 Right\n71 Right\n72 Enter\n73 b\n74 s\n75 f\n76 Space\n";
constexpr const char* TICK_LIMIT = "200";

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> fileNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The program on this data folder, saving the options, its standard error going to errorFd;
// `prepare` runs in the child just before the program starts (limits, another user, being
// traced).
pid_t startSavingRun(const std::filesystem::path& data, const std::filesystem::path& keys,
                     int errorFd, const std::function<void()>& prepare,
                     const std::filesystem::path& program = GRALL_BINARY) {
    pid_t child = fork();
    if (child != 0) return child;
    int none = open("/dev/null", O_WRONLY);
    if (none < 0) _exit(126);
    dup2(errorFd, STDERR_FILENO);
    dup2(none, STDOUT_FILENO);
    prepare();
    execl(program.c_str(), program.c_str(), "--data", data.c_str(), "--video", "none", "--keys",
          keys.c_str(), "--max-ticks", TICK_LIMIT, nullptr);
    _exit(127);
}

int statusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// ---- killed during the save -----------------------------------------------------------------

// A traced run stops at the entry and the exit of every system call; the moments of the save are
// counted from the first call that opens a file of the data folder for writing.
struct TracedRun {
    int stopsFromFirstWrite = 0;  // stops seen from that call on
    bool killed = false;
    int status = -1;
};

std::string childString(pid_t child, uint64_t address) {
    char text[4096];
    iovec local{text, sizeof text - 1}, remote{reinterpret_cast<void*>(address), sizeof text - 1};
    ssize_t n = process_vm_readv(child, &local, 1, &remote, 1, 0);
    if (n <= 0) return "";
    text[n] = '\0';
    return text;
}

bool opensForWritingIn(pid_t child, const __ptrace_syscall_info& call, const std::string& folder) {
    uint64_t path = 0, flags = 0;
    if (call.entry.nr == SYS_openat) {
        path = call.entry.args[1];
        flags = call.entry.args[2];
#ifdef SYS_open
    } else if (call.entry.nr == SYS_open) {
        path = call.entry.args[0];
        flags = call.entry.args[1];
#endif
    } else {
        return false;
    }
    return (flags & O_ACCMODE) != O_RDONLY && childString(child, path).starts_with(folder);
}

// Kills the run at stop number killAt (counted from the first write into the data folder), or
// lets it end by itself when killAt is negative or never reached.
TracedRun runKilledAt(const std::filesystem::path& data, const std::filesystem::path& keys,
                      int killAt) {
    const std::string folder = data.string() + "/";
    int errors = open((data / "errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = startSavingRun(data, keys, errors, [] {
        // The leak checker cannot work in a traced process.
        std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (options + ":detect_leaks=0").c_str(), 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    });
    close(errors);
    TracedRun run;
    int status = 0;
    waitpid(child, &status, 0);  // stopped at the start of the program
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool counting = false;
    int signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, signal);
        waitpid(child, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);  // the program's own signal, passed on
            continue;
        }
        __ptrace_syscall_info call{};
        ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call);
        if (!counting && call.op == PTRACE_SYSCALL_INFO_ENTRY &&
            opensForWritingIn(child, call, folder)) {
            counting = true;
        }
        if (!counting) continue;
        if (run.stopsFromFirstWrite++ == killAt) {
            kill(child, SIGKILL);
            run.killed = true;
        }
    }
    run.status = statusOf(status);
    return run;
}

class SavingRun : public testing::Test {
  protected:
    void SetUp() override {
        writeWhole(data.file("Defaults.set"), OLD_SETTINGS);
        writeWhole(keys, SAVING_KEYS);
        before = fileNames(data.path());
    }
    // Back to the old file; what a killed save left beside it goes.
    void restore() {
        for (const auto& name : fileNames(data.path())) {
            if (!before.count(name)) std::filesystem::remove(data.file(name));
        }
        writeWhole(data.file("Defaults.set"), OLD_SETTINGS);
    }

    TestDataFolder data;
    std::filesystem::path keys = data.path() / "save.keys";
    std::set<std::string> before;
};

// The moments that matter are the system calls: between two of them nothing reaches the file
// system. Killed before or after each one of the save (and of what follows it, up to the moment
// the run would end by itself), the folder holds the old settings or the new ones, whole.
TEST_F(SavingRun, KilledAtAnyStepOfTheSaveLeavesTheOldFileOrTheNewOneWhole) {
    TracedRun whole = runKilledAt(data.path(), keys, -1);
    ASSERT_EQ(whole.status, 3) << readWhole(data.file("errors.txt"));
    ASSERT_EQ(readWhole(data.file("Defaults.set")), NEW_SETTINGS);
    ASSERT_GT(whole.stopsFromFirstWrite, 0) << "the save was seen";
    // The save and the rest of the run after it, capped: the save itself takes a few calls.
    const int stops = std::min(whole.stopsFromFirstWrite, 80);
    int oldSeen = 0, newSeen = 0;
    for (int at = 0; at < stops; ++at) {
        restore();
        TracedRun run = runKilledAt(data.path(), keys, at);
        // A run that made fewer calls than the first one ends by itself.
        EXPECT_EQ(run.status, run.killed ? 128 + SIGKILL : 3) << "stop " << at;
        std::string file = readWhole(data.file("Defaults.set"));
        EXPECT_TRUE(file == OLD_SETTINGS || file == NEW_SETTINGS)
            << "killed at stop " << at << " of the save: Defaults.set holds '" << file << "'";
        oldSeen += file == OLD_SETTINGS;
        newSeen += file == NEW_SETTINGS;
    }
    EXPECT_GT(oldSeen, 0) << "some kills came before the new file was in place";
    EXPECT_GT(newSeen, 0) << "and some after";
}

// A save killed just after it made its temporary leaves it behind; the next save removes it.
TEST_F(SavingRun, ATemporaryLeftByAKilledSaveGoesAtTheNextSave) {
    for (int at = 1; at <= 3; ++at) {
        TracedRun killed = runKilledAt(data.path(), keys, at);
        ASSERT_TRUE(killed.killed);
        std::set<std::string> left = fileNames(data.path());
        for (const auto& name : before) left.erase(name);
        left.erase("errors.txt");
        ASSERT_EQ(left.size(), 1u) << "killed at stop " << at << ": the temporary is left";
        EXPECT_TRUE(left.begin()->starts_with(".Defaults.set.")) << *left.begin();
    }
    TracedRun whole = runKilledAt(data.path(), keys, -1);
    EXPECT_EQ(whole.status, 3) << readWhole(data.file("errors.txt"));
    EXPECT_EQ(readWhole(data.file("Defaults.set")), NEW_SETTINGS);
    std::set<std::string> after = fileNames(data.path());
    after.erase("errors.txt");
    EXPECT_EQ(after, before);
}

// The folder's flush after the rename fails, as on a disk that fails then (EIO): the save is
// reported as failed, though the new file is in place, since it may not survive a crash. The
// run is traced and its fsync of the data folder made to fail without reaching the kernel.
TEST_F(SavingRun, AFolderFlushThatFailsIsAFailedSave) {
#if defined(__x86_64__)
    const std::string folder = data.path().string();
    int errors = open(data.file("errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = startSavingRun(data.path(), keys, errors, [] {
        std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (options + ":detect_leaks=0").c_str(), 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    });
    close(errors);
    int status = 0;
    waitpid(child, &status, 0);
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    std::set<uint64_t> folderFds;
    bool openingFolder = false, failing = false;
    int failed = 0, signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, signal);
        waitpid(child, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info call{};
        ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call);
        user_regs_struct regs{};
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
            openingFolder = call.entry.nr == SYS_openat &&
                            childString(child, call.entry.args[1]) == folder &&
                            (call.entry.args[2] & O_DIRECTORY) != 0;
            if (call.entry.nr == SYS_close) folderFds.erase(call.entry.args[0]);
            failing = call.entry.nr == SYS_fsync && folderFds.count(call.entry.args[0]) > 0;
            if (failing) {
                // No call at all: the kernel skips a call numbered -1.
                ptrace(PTRACE_GETREGS, child, nullptr, &regs);
                regs.orig_rax = static_cast<unsigned long long>(-1);
                ptrace(PTRACE_SETREGS, child, nullptr, &regs);
            }
        } else if (call.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (openingFolder && call.exit.rval >= 0) {
                folderFds.insert(static_cast<uint64_t>(call.exit.rval));
            }
            if (failing) {
                ptrace(PTRACE_GETREGS, child, nullptr, &regs);
                regs.rax = static_cast<unsigned long long>(-EIO);
                ptrace(PTRACE_SETREGS, child, nullptr, &regs);
                ++failed;
            }
            openingFolder = failing = false;
        }
    }
    const std::string message = readWhole(data.file("errors.txt"));
    ASSERT_EQ(failed, 1) << message;
    EXPECT_EQ(statusOf(status), 1) << message;
    EXPECT_EQ(message, "grall: cannot write " + data.file("Defaults.set").string() +
                           ": flushing its folder failed: Input/output error\n");
    EXPECT_EQ(readWhole(data.file("Defaults.set")), NEW_SETTINGS);
    std::set<std::string> after = fileNames(data.path());
    after.erase("errors.txt");
    EXPECT_EQ(after, before);
#else
    GTEST_SKIP() << "the registers of a system call are known here only for x86-64";
#endif
}

// ---- a save that is refused -----------------------------------------------------------------

// A tmpfs of its own, filled up: a real full disk. Needs the right to mount (root here).
class FullDisk {
  public:
    explicit FullDisk(const std::filesystem::path& at) : at_(at) {
        std::filesystem::create_directory(at_);
        mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~FullDisk() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(at_, ec);
    }
    bool mounted() const { return mounted_; }
    // Takes every byte left; the folder's files are already there.
    void fill() const {
        int fd = open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        static const char BLOCK[4096] = {};
        while (write(fd, BLOCK, sizeof BLOCK) > 0) {
        }
        while (write(fd, BLOCK, 1) > 0) {
        }
        close(fd);
    }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

struct RefusedSave {
    const char* name;
    const char* reason;  // in the message
    // Makes the save fail for the run in this folder; false when that cannot be done here.
    bool (*arrange)(const std::filesystem::path& folder);
    void (*prepareChild)();
    bool asAnotherUser = false;  // the run becomes nobody when the test runs as root
};

bool nothingToArrange(const std::filesystem::path&) {
    return true;
}
void noPreparation() {}

// Files of 4 bytes at most, as on a disk that fills up during the write.
void limitFileSize() {
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{4, 4};
    setrlimit(RLIMIT_FSIZE, &small);
}

// A folder of mode 0555: root ignores the mode, so root's run becomes nobody.
bool makeReadOnly(const std::filesystem::path& folder) {
    return chmod(folder.c_str(), 0555) == 0;
}
void runAsNobody() {
    if (getuid() != 0) return;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
}

class RefusedSaves : public testing::TestWithParam<RefusedSave> {};

// Status 1, one line naming Defaults.set and the reason, the old file as it was and nothing
// left beside it.
void expectRefusedSave(const std::filesystem::path& folder, const RefusedSave& c,
                       const std::set<std::string>& before,
                       const std::filesystem::path& program = GRALL_BINARY) {
    // A pipe, which no file size limit cuts short.
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    pid_t child = startSavingRun(folder, folder / "save.keys", errors[1], c.prepareChild, program);
    close(errors[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(statusOf(status), 1) << message;
    EXPECT_TRUE(message.starts_with("grall: ")) << message;
    EXPECT_NE(message.find((folder / "Defaults.set").string()), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
    EXPECT_EQ(readWhole(folder / "Defaults.set"), OLD_SETTINGS);
    EXPECT_EQ(fileNames(folder), before);
}

// Whether another user may reach the folder: every folder on its way lets others in.
bool othersMayEnter(std::filesystem::path folder) {
    folder = std::filesystem::absolute(folder);
    for (;; folder = folder.parent_path()) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
        if (folder == folder.root_path()) return true;
    }
}

// A folder of its own that another user may enter, wherever the checkout lies (a clone in a
// folder only its owner may enter, as `mktemp -d` makes): the test's data and a copy of the
// program go there, so the other user needs nothing of the checkout.
class SharedFolder {
  public:
    SharedFolder() {
        for (const std::filesystem::path& parent :
             {std::filesystem::temp_directory_path(), std::filesystem::path("/tmp")}) {
            if (!othersMayEnter(parent)) continue;
            std::string pattern = (parent / "grall-shared-XXXXXX").string();
            if (!mkdtemp(pattern.data())) continue;
            path_ = pattern;
            chmod(path_.c_str(), 0755);
            std::filesystem::copy_file(GRALL_BINARY, program());
            chmod(program().c_str(), 0755);
            return;
        }
    }
    ~SharedFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    bool made() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path program() const { return path_ / "grall"; }

  private:
    std::filesystem::path path_;
};

TEST_P(RefusedSaves, EndWithOneLineAndLeaveTheOldFile) {
    const RefusedSave& c = GetParam();
    const bool otherUser = c.asAnotherUser && getuid() == 0;
    SharedFolder shared;
    if (otherUser && !shared.made()) GTEST_SKIP() << "no folder here that another user may enter";
    TestDataFolder data = otherUser ? TestDataFolder(shared.path()) : TestDataFolder();
    writeWhole(data.file("Defaults.set"), OLD_SETTINGS);
    writeWhole(data.file("save.keys"), SAVING_KEYS);
    // Made readable to another user (the read-only case as root).
    chmod(data.path().c_str(), 0755);
    const auto before = fileNames(data.path());
    if (!c.arrange(data.path())) GTEST_SKIP() << "cannot be arranged here";
    expectRefusedSave(data.path(), c, before,
                      otherUser ? shared.program() : std::filesystem::path(GRALL_BINARY));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RefusedSaves,
    testing::Values(RefusedSave{"FileSizeLimit", "File too large", nothingToArrange, limitFileSize},
                    RefusedSave{"ReadOnlyFolder", "Permission denied", makeReadOnly, runAsNobody,
                                true},
                    // A file the user made read-only, in a folder the run may write.
                    RefusedSave{"ReadOnlyFile", "it is read-only (mode 0444): Permission denied",
                                [](const std::filesystem::path& folder) {
                                    return chmod((folder / "Defaults.set").c_str(), 0444) == 0;
                                },
                                noPreparation}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RefusedSave, AFullDiskEndsWithOneLineAndLeavesTheOldFile) {
    TestDataFolder data;
    FullDisk disk(data.path().string() + "-disk");
    if (!disk.mounted()) GTEST_SKIP() << "no right to mount a file system here";
    const std::filesystem::path folder = data.path().string() + "-disk";
    for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    }
    writeWhole(folder / "Defaults.set", OLD_SETTINGS);
    writeWhole(folder / "save.keys", SAVING_KEYS);
    disk.fill();
    auto before = fileNames(folder);
    expectRefusedSave(
        folder, RefusedSave{"FullDisk", "No space left on device", nothingToArrange, noPreparation},
        before);
}

}  // namespace
