// The whole program against files that are not what they should be: every reader refuses what is
// no regular file or longer than its format can use, at once and with one line naming the file,
// and every output that cannot be written ends the run with the reason and leaves nothing cut
// behind. Each run has a time limit, as some of these once hung for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "graphics/sprites.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/machine/font.h"
#include "shell/settings.h"
#include "support/test_data.h"

namespace {

// The limit for one child: runGrallProcess gets it with each run, and saveInChild sets it as an
// alarm, so a child that hangs becomes a failed test and does not block the suite.
constexpr unsigned TIME_LIMIT_SECONDS = 60;

// Through the intro and the title into a two-player match, so that a trace has lines to write.
constexpr const char* MATCH_KEYS = "0 x y 2\n70 q\n72 Enter\n74 x\n";

// A directory iterator gives entries in no fixed order, so the names go into a set, and two
// listings compare equal whenever the same names are there. It doesn't go into subfolders and sees
// no contents: a file that was overwritten under its own name has to be checked by reading it.
std::set<std::string> fileNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The check for emptiness has to come first. On an empty string find gives npos and size() - 1
// wraps round to that same value, so the newline check below would pass for a run that said
// nothing.
void expectOneLine(const ProcessResult& run) {
    ASSERT_FALSE(run.standardError.empty());
    // With a start position of 0, rfind can match only at the very beginning, so this asks for a
    // prefix.
    EXPECT_EQ(run.standardError.rfind("grall: ", 0), 0u) << run.standardError;
    // The first newline must also be the last character, which rules out both a second line and a
    // message without its line end.
    EXPECT_EQ(run.standardError.find('\n'), run.standardError.size() - 1) << run.standardError;
}

// ---- readers ------------------------------------------------------------------------------------

enum class Reader { Sheet, Settings, KeyScript, Font };

// One kind of bad input and the piece of the message expected for it. The path given to make must
// be free, since mkfifo fails on a name that exists already.
struct BadInput {
    const char* name;
    // Makes the bad input at the path, for a reader that takes at most cap bytes.
    void (*make)(const std::filesystem::path& at, size_t cap);
    const char* says;
    const char* saysInTheDataFolder;  // where a folder is no file of the data folder at all
};

// Opening a FIFO for reading blocks until somebody opens it for writing, and here nobody does. A
// reader that opens first and checks the type later would wait until the time limit.
void fifo(const std::filesystem::path& at, size_t) {
    ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
}
// /dev/zero never comes to an end, so reading it whole would not finish. Going through a link
// shows that the reader judges what the link leads to: the message expected speaks of a character
// device.
void linkToDevZero(const std::filesystem::path& at, size_t) {
    std::filesystem::create_symlink("/dev/zero", at);
}
void folder(const std::filesystem::path& at, size_t) {
    std::filesystem::create_directory(at);
}
// Sparse: none of these costs disk space.
void sized(const std::filesystem::path& at, uint64_t length) {
    int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(length)), 0);
    close(fd);
}
// The shortest length that must be refused, so a limit check that is off by one shows up here.
void oneByteTooLong(const std::filesystem::path& at, size_t cap) {
    sized(at, cap + 1);
}
// 4 << 30 is 4294967296, which is 2 to the power 32: kept in 32 bits it would become 0 and the
// file would look empty. The shift starts from a uint64_t because an int cannot hold the result.
void fourGigabytes(const std::filesystem::path& at, size_t) {
    sized(at, uint64_t{4} << 30);
}

// The texts are fragments that hold for all four readers. OneByteTooLong looks only for "bytes
// allowed", as the cap differs from reader to reader, while FourGigabytes has the same length
// everywhere and can name it.
const BadInput BAD_INPUTS[] = {
    {"Fifo", fifo, "it is a FIFO, not a regular file", nullptr},
    {"LinkToDevZero", linkToDevZero, "it is a character device, not a regular file", nullptr},
    {"Folder", folder, "it is a folder, not a file", "no such file in data folder"},
    {"OneByteTooLong", oneByteTooLong, "bytes allowed", nullptr},
    {"FourGigabytes", fourGigabytes, "4294967296 bytes long", nullptr},
};

struct ReaderCase {
    Reader reader;
    BadInput input;
};

class BadInputFile : public testing::TestWithParam<ReaderCase> {};

// The switch settles what differs between the readers: the cap, the places for the bad input, the
// extra arguments and the exit status. Making the input, running the program and checking the
// message are then the same for all. The tick limit lets a run that wrongly accepts its input end
// by itself.
TEST_P(BadInputFile, IsRefusedAtOnceWithOneLineNamingIt) {
    const auto& [reader, input] = GetParam();
    TestDataFolder data;
    std::vector<std::string> args{"--data", data.path().string(), "--video",
                                  "none",   "--max-ticks",        "2000"};
    std::vector<std::filesystem::path> places;
    size_t cap = 0;
    // A bad file of the data folder ends the run with 1; a bad file named on the command line, as
    // with --keys and --font, ends it with 2.
    int status = 1;
    switch (reader) {
        case Reader::Sheet:
            cap = SPRITE_FILE_MAX_BYTES;
            // Every sheet is replaced, so the test does not depend on which one the program reads
            // first. The message needs to name just one of them.
            for (const auto& sheet : generatedSheets()) {
                // The good file has to go first, or mkfifo and the making of the link would fail
                // on the existing name.
                data.remove(sheet.fileName);
                places.push_back(data.file(sheet.fileName));
            }
            break;
        case Reader::Settings:
            cap = SETTINGS_MAX_BYTES;
            data.remove("Defaults.set");
            places.push_back(data.file("Defaults.set"));
            break;
        case Reader::KeyScript:
            cap = KEY_SCRIPT_MAX_BYTES;
            places.push_back(data.file("run.keys"));
            args.insert(args.end(), {"--keys", places.back().string()});
            status = 2;
            break;
        case Reader::Font:
            cap = FONT_FILE_MAX_BYTES;
            places.push_back(data.file("font.psf"));
            args.insert(args.end(), {"--font", places.back().string()});
            status = 2;
            break;
    }
    for (const auto& place : places) input.make(place, cap);
    ProcessResult run = runGrallProcess(args, {TIME_LIMIT_SECONDS, nullptr});
    EXPECT_EQ(run.status, status) << run.standardError;
    expectOneLine(run);
    // For example, Sheet with Folder expects "no such file in data folder", KeyScript with Folder
    // expects "it is a folder, not a file", and Sheet with Fifo falls back to says because its
    // second text is null.
    const bool inDataFolder = reader == Reader::Sheet || reader == Reader::Settings;
    const char* says =
        inDataFolder && input.saysInTheDataFolder ? input.saysInTheDataFolder : input.says;
    EXPECT_NE(run.standardError.find(says), std::string::npos) << run.standardError;
    bool named = false;
    for (const auto& place : places) {
        // Two forms count as naming the file: its full path, or the bare name followed by the data
        // folder, as in "Defaults.set: no such file in data folder" and then the folder's path. In
        // the second form the full path does not appear in one piece.
        named = named || run.standardError.find(place.string()) != std::string::npos ||
                run.standardError.find(place.filename().string() + ": no such file in data " +
                                       "folder " + data.path().string()) != std::string::npos;
    }
    EXPECT_TRUE(named) << run.standardError;
}

// Each of the 4 readers meets each of the 5 inputs, which makes 20 tests.
std::vector<ReaderCase> readerCases() {
    std::vector<ReaderCase> cases;
    for (Reader reader : {Reader::Sheet, Reader::Settings, Reader::KeyScript, Reader::Font}) {
        for (const BadInput& input : BAD_INPUTS) cases.push_back({reader, input});
    }
    return cases;
}

std::string readerCaseName(const testing::TestParamInfo<ReaderCase>& info) {
    // Indexed by the value of the enum, so the order here must stay that of Reader. The parts give
    // names such as Sheet_Fifo; googletest takes only letters, digits and underscores, and each
    // name must be unique.
    static const char* const READERS[] = {"Sheet", "Settings", "KeyScript", "Font"};
    return std::string(READERS[static_cast<int>(info.param.reader)]) + "_" + info.param.input.name;
}

INSTANTIATE_TEST_SUITE_P(Readers, BadInputFile, testing::ValuesIn(readerCases()), readerCaseName);

// ---- failed writes ------------------------------------------------------------------------------

struct FailedWrite {
    // Also the name of the test, so it must be unique and made of letters and digits.
    const char* name;
    // "{data}" stands for the data folder.
    std::vector<std::string> args;
    // In the table, 2 goes with screenshot arguments that are refused as such (an existing file,
    // one file for two ticks), and 1 with a path that cannot be opened or a write that fails.
    int status;
    const char* says;
    // Makes the write fail (or the file be there); runs in the test before the run.
    void (*arrange)(const TestDataFolder& data);
    // Runs in the child just before the program starts.
    void (*prepare)();
    // Files of the data folder that must hold exactly these bytes afterwards.
    std::vector<std::pair<std::string, std::string>> unchanged;
};

void nothing(const TestDataFolder&) {}
void noPreparation() {}
void anOldScreenshot(const TestDataFolder& data) {
    data.write("shot.png", "mine");
}
// Files of at most 16 bytes, as on a disk that is full.
void smallFiles() {
    // By default SIGXFSZ kills the process that writes past the limit. Ignored, it lets the write
    // fail with EFBIG, "File too large", which the program can report. Both the ignored signal and
    // the limit stay in force across exec.
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{16, 16};
    setrlimit(RLIMIT_FSIZE, &small);
}
// Standard output a pipe whose reader has gone, as in `grall --trace /dev/stdout | head`.
void readerGone() {
    int ends[2];
    if (pipe(ends) != 0) _exit(125);
    // The write end lives on as standard output. Both original descriptors must then be closed:
    // while a read end stayed open here, the pipe would still have a reader and writes would not
    // fail with "Broken pipe".
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
}

// The test puts the folder in place of "{data}" and writes match.keys into it before each run,
// whether the row uses it or not.
const std::string MATCH_RUN = "--keys={data}/match.keys";

class FailedWrites : public testing::TestWithParam<FailedWrite> {};

// The listing is taken after arrange, so a file put there on purpose counts as present before the
// run, and anything the failed run adds or removes shows as a difference.
TEST_P(FailedWrites, EndTheRunWithTheReasonAndLeaveNothingCut) {
    const FailedWrite& c = GetParam();
    TestDataFolder data;
    data.write("match.keys", MATCH_KEYS);
    c.arrange(data);
    const auto before = fileNames(data.path());
    std::vector<std::string> args{"--data", data.path().string(), "--video", "none"};
    // Taken by value, because the parameter is shared and constant. Only the first "{data}" of an
    // argument is replaced, 6 being its length: with the folder /tmp/d, "5={data}/shot.png"
    // becomes "5=/tmp/d/shot.png".
    for (std::string arg : c.args) {
        if (auto at = arg.find("{data}"); at != std::string::npos) {
            arg.replace(at, 6, data.path().string());
        }
        args.push_back(arg);
    }
    ProcessResult run = runGrallProcess(args, {TIME_LIMIT_SECONDS, c.prepare});
    EXPECT_EQ(run.status, c.status) << run.standardError;
    expectOneLine(run);
    EXPECT_NE(run.standardError.find(c.says), std::string::npos) << run.standardError;
    EXPECT_EQ(fileNames(data.path()), before) << "nothing made, nothing left half-written";
    // The listing above would not notice a file that was cut or overwritten under its own name, so
    // the bytes are compared too.
    for (const auto& [name, bytes] : c.unchanged) EXPECT_EQ(data.read(name), bytes) << name;
}

// Rows follow the field order of FailedWrite. In OneScreenshotForTwoTicks the paths a.png and
// ./a.png differ as text but mean one file. In TraceOfARunThatNeverBegan the trace and the digests
// could be written and only the record cannot; the unchanged listing then shows that neither of
// the other two was left behind. /dev/full fails every write with "No space left on device".
INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedWrites,
    testing::Values(
        FailedWrite{"ScreenshotOverAFile",
                    {"--screenshot", "5={data}/shot.png", "--max-ticks", "10"},
                    2,
                    "shot.png: the file exists already, and a screenshot never replaces a file",
                    anOldScreenshot,
                    noPreparation,
                    {{"shot.png", "mine"}}},
        FailedWrite{"ScreenshotOverTheSettings",
                    {"--screenshot", "5={data}/Defaults.set", "--max-ticks", "10"},
                    2,
                    "exists already",
                    nothing,
                    noPreparation,
                    {{"Defaults.set", "10,1,75,1,0\r\n"}}},
        FailedWrite{"ScreenshotOverADevice",
                    {"--screenshot", "5=/dev/null", "--max-ticks", "10"},
                    2,
                    "--screenshot /dev/null: the file exists already",
                    nothing,
                    noPreparation,
                    {}},
        FailedWrite{"OneScreenshotForTwoTicks",
                    {"--screenshot", "5={data}/a.png", "--screenshot", "9={data}/./a.png",
                     "--max-ticks", "10"},
                    2,
                    "is given for two ticks",
                    nothing,
                    noPreparation,
                    {}},
        FailedWrite{"ScreenshotIntoAMissingFolder",
                    {"--screenshot", "5={data}/missing/shot.png", "--max-ticks", "10"},
                    1,
                    "No such file or directory",
                    nothing,
                    noPreparation,
                    {}},
        FailedWrite{"ScreenshotOnAFullDisk",
                    {"--screenshot", "5={data}/shot.png", "--max-ticks", "10"},
                    1,
                    "cannot write screenshot",
                    nothing,
                    smallFiles,
                    {}},
        FailedWrite{"TraceOnAFullDisk",
                    {"--trace", "{data}/trace.jsonl", MATCH_RUN, "--max-ticks", "200"},
                    1,
                    "/trace.jsonl: File too large",
                    nothing,
                    smallFiles,
                    {}},
        FailedWrite{"RecordOnAFullDisk",
                    {"--record", "{data}/run.keys", "--max-ticks", "20"},
                    1,
                    "cannot write record file",
                    nothing,
                    smallFiles,
                    {}},
        FailedWrite{"DigestsOnAFullDisk",
                    {"--digests", "{data}/digests.txt", "--max-ticks", "20"},
                    1,
                    "/digests.txt: File too large",
                    nothing,
                    smallFiles,
                    {}},
        FailedWrite{"TraceOnDevFull",
                    {"--trace", "/dev/full", MATCH_RUN, "--max-ticks", "200"},
                    1,
                    "cannot write trace /dev/full: No space left on device",
                    nothing,
                    noPreparation,
                    {}},
        FailedWrite{"RecordOnDevFull",
                    {"--record", "/dev/full", "--max-ticks", "20"},
                    1,
                    "cannot write record file /dev/full: No space left on device",
                    nothing,
                    noPreparation,
                    {}},
        FailedWrite{"DigestsOnDevFull",
                    {"--digests", "/dev/full", "--max-ticks", "20"},
                    1,
                    "cannot write digests /dev/full: No space left on device",
                    nothing,
                    noPreparation,
                    {}},
        FailedWrite{"TraceIntoAMissingFolder",
                    {"--trace", "{data}/missing/trace.jsonl", "--max-ticks", "20"},
                    1,
                    "trace.jsonl: No such file or directory",
                    nothing,
                    noPreparation,
                    {}},
        FailedWrite{"TraceOfARunThatNeverBegan",
                    {"--trace", "{data}/trace.jsonl", "--digests", "{data}/digests.txt", "--record",
                     "{data}/missing/run.keys", "--max-ticks", "20"},
                    1,
                    "run.keys: No such file or directory",
                    nothing,
                    noPreparation,
                    {}},
        FailedWrite{"TraceToAPipeWhoseReaderWent",
                    {"--trace", "/dev/stdout", MATCH_RUN, "--max-ticks", "200"},
                    1,
                    "cannot write trace /dev/stdout: Broken pipe",
                    nothing,
                    readerGone,
                    {}}),
    [](const testing::TestParamInfo<FailedWrite>& info) { return std::string(info.param.name); });

// ---- a screenshot is written whole --------------------------------------------------------------

TEST(Screenshot, IsANewFileWithTheModeOfANewFileAndNothingBesideIt) {
    TestDataFolder data;
    const auto before = fileNames(data.path());
    ProcessResult run =
        runGrallProcess({"--data", data.path().string(), "--video", "none", "--screenshot",
                         "5=" + data.file("shot.png").string(), "--max-ticks", "10"},
                        {TIME_LIMIT_SECONDS, [] { umask(027); }});
    // 3 is the status of a run stopped by its tick limit, here 10, which lies after the screenshot
    // at tick 5.
    EXPECT_EQ(run.status, 3) << run.standardError;
    auto after = fileNames(data.path());
    after.erase("shot.png");
    EXPECT_EQ(after, before);
    struct stat info {};
    // Erasing a name that is not in the set does nothing, so it is this call that proves the
    // screenshot exists.
    ASSERT_EQ(stat(data.file("shot.png").c_str(), &info), 0);
    // A new file asks for 0666, and the umask 027 set in the child takes bits away: 0666 without
    // 027 is 0640. A temporary made by mkstemp and merely renamed would show 0600 instead.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_GT(info.st_size, 0);
}

// ---- saves
// ---------------------------------------------------------------------------------------

std::string settingsLine(int pointsToWin) {
    // Only the first number varies, so the file tells which save wrote it; 10 gives the very line
    // a fresh data folder holds in these tests.
    return std::to_string(pointsToWin) + ",1,75,1,0\r\n";
}

// In a child process: the save, with this preparation first; exits 0 when it was written, 1 with
// the message when it failed.
pid_t saveInChild(const TestDataFolder& data, int readFrom, int rounds, int pointsToWin,
                  void (*prepare)()) {
    // The parent returns at once with the pid and must wait for it. The child leaves only through
    // _exit or a signal, so it never runs on into the rest of the test as a second copy of it.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Set before the wait on the pipe, so that a child whose byte never comes is ended as well.
    alarm(TIME_LIMIT_SECONDS);
    char go = 0;
    // A negative readFrom means no waiting. Otherwise the child blocks here until it gets one byte
    // of its own.
    if (readFrom >= 0 && read(readFrom, &go, 1) != 1) _exit(125);
    // The preparation comes after this and right before the saves, because oneFileMore measures
    // the descriptors in use at that moment.
    setDataFolder(data.path());
    prepare();
    try {
        for (int round = 0; round < rounds; ++round) {
            writeDataFile("Defaults.set", settingsLine(pointsToWin));
        }
    } catch (const ProgramEnd& failure) {
        // _exit does not flush stdio buffers; the message still gets out because stderr is
        // unbuffered.
        std::fprintf(stderr, "%s\n", failure.message.c_str());
        _exit(1);
    }
    _exit(0);
}

// A child ended by a signal gives 128 plus its number, so one stopped by its alarm (SIGALRM, 14)
// gives 142. A failed wait gives -1, which the callers also see as a failure.
int exitStatusOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// 16 processes save 40 times each, 640 saves on one file, all held at a pipe until every one has
// been started. A save that disturbed another's temporary would show as a failed copy, a mixed
// file or a leftover name.
TEST(Saves, ManyCopiesSavingIntoOneFolderAtOnceAllSucceed) {
    constexpr int COPIES = 16;
    constexpr int ROUNDS = 40;
    TestDataFolder data;
    const auto before = fileNames(data.path());
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> copies;
    for (int copy = 0; copy < COPIES; ++copy) {
        copies.push_back(saveInChild(data, start[0], ROUNDS, copy + 1, noPreparation));
    }
    // All at once.
    const std::string go(COPIES, 'g');
    // One byte for each copy. They stay in the pipe after the parent closes its ends, since the
    // children hold the read end open too.
    ASSERT_EQ(write(start[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
    close(start[0]);
    close(start[1]);
    int failed = 0;
    // Every copy is waited for before the folder is looked at; one still saving could have its
    // temporary there.
    for (pid_t copy : copies) failed += exitStatusOf(copy) != 0;
    EXPECT_EQ(failed, 0) << "of " << COPIES << " copies saving " << ROUNDS << " times each";
    std::set<std::string> whole;
    // Which copy saves last is not fixed, so any of the 16 lines, from 1 to 16 points, is right as
    // long as it is whole.
    for (int copy = 0; copy < COPIES; ++copy) whole.insert(settingsLine(copy + 1));
    EXPECT_TRUE(whole.contains(data.read("Defaults.set"))) << data.read("Defaults.set");
    EXPECT_EQ(fileNames(data.path()), before) << "no temporary is left";
}

// Room for one more open file than the program has: the temporary, but not the folder too.
void oneFileMore() {
    // open gives the lowest free number, and RLIMIT_NOFILE is one more than the highest number
    // allowed. If next is 5, the limit becomes 6: number 5 can be used once more, and a second
    // open at the same time fails with EMFILE.
    const int next = open("/dev/null", O_RDONLY);
    if (next < 0) _exit(125);
    close(next);
    rlimit few{static_cast<rlim_t>(next + 1), static_cast<rlim_t>(next + 1)};
    setrlimit(RLIMIT_NOFILE, &few);
}

// Exactly 1 is expected, the status for a save that threw ProgramEnd; a preparation that failed
// would give 125. The 42 points would show in Defaults.set if the file had been replaced after
// all.
TEST(Saves, ThatCannotOpenTheFolderFailBeforeTheFileIsReplaced) {
    TestDataFolder data;
    const auto before = fileNames(data.path());
    EXPECT_EQ(exitStatusOf(saveInChild(data, -1, 1, 42, oneFileMore)), 1);
    EXPECT_EQ(data.read("Defaults.set"), "10,1,75,1,0\r\n");
    // The temporary was already made when opening the folder failed, so this checks that the
    // failed save took it away again.
    EXPECT_EQ(fileNames(data.path()), before);
}

}  // namespace
