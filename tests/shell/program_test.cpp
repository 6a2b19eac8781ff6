// The whole program as a child process: its exit statuses, its one line on standard error for a
// failure, and replays of recorded runs.
#include "shell/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/platform/host/controls.h"
#include "support/test_data.h"

namespace {

// The fixed options come first and those of the test after them, so a test may end its list with
// any option and value. Giving the folder by name keeps the run from looking for data elsewhere on
// the machine.
std::vector<std::string> headless(const TestDataFolder& data, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--data", data.path().string(), "--video", "none"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// ASSERT_FALSE leaves only this helper; the calling test goes on with its own checks. The empty
// case must stop here: with a size of 0, size() - 1 wraps round to npos, which is also what find
// returns without a newline, so the last check would pass.
void expectOneLine(const ProcessResult& run) {
    ASSERT_FALSE(run.standardError.empty());
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(run.standardError.rfind("grall: ", 0), 0u) << run.standardError;
    // The first newline has to be the last character, which rules out both a second line and a
    // line left unended.
    EXPECT_EQ(run.standardError.find('\n'), run.standardError.size() - 1) << run.standardError;
}

// ---- failures: status 1 -------------------------------------------------------------------------

struct FailureCase {
    // Becomes the end of the test's name, so it must be unique in the suite and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    const char* settings;  // the content of Defaults.set; nullptr: no such file
    const char* mentions;  // besides the file's name
};

class StartupFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, EndsWithStatus1AndOneLineNamingTheFile) {
    const FailureCase& c = GetParam();
    TestDataFolder data;
    // A null pointer and an empty string are different cases: "" writes a file of no bytes, which
    // is reported as "0 numbers", while nullptr takes the file away.
    if (c.settings) {
        data.write("Defaults.set", c.settings);
    } else {
        data.remove("Defaults.set");
    }
    // The limit only matters if the bad settings are accepted: the run would then stop by itself
    // with status 3 and fail the next check instead of playing on.
    ProcessResult run = runGrallProcess(headless(data, {"--max-ticks", "100"}));
    EXPECT_EQ(run.status, 1);
    expectOneLine(run);
    EXPECT_NE(run.standardError.find("Defaults.set"), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find(data.path().string()), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find(c.mentions), std::string::npos) << run.standardError;
}

// The refusals fall into three groups: no file or too few numbers, a value that is no whole number
// in range (32768 is one more than a signed 16-bit number holds), and five readable numbers whose
// first is below 1. The last group parses as numbers, so its line speaks of the points to win and
// not of a quoted value.
INSTANTIATE_TEST_SUITE_P(
    Settings, StartupFailure,
    testing::Values(FailureCase{"Missing", nullptr, "no such file"},
                    FailureCase{"Empty", "", "0 numbers"},
                    FailureCase{"FourNumbers", "10,1,75,1\r\n", "4 numbers"},
                    FailureCase{"NotAWholeNumber", "10,1,7.5,1,0\r\n", "'7.5'"},
                    FailureCase{"OutOfRange", "10,1,75,1,32768\r\n", "'32768'"},
                    FailureCase{"Letters", "ten,1,75,1,0\r\n", "'ten'"},
                    FailureCase{"NoPointsToWin", "0,1,75,1,0\r\n", "points to win"},
                    FailureCase{"NegativePointsToWin", "-5,1,75,1,0\r\n", "points to win"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(Program, AMissingSheetEndsWithStatus1NamingTheSheetAndTheFolder) {
    TestDataFolder data;
    // All the generated sheets go, so the test need not know which one the program loads first.
    for (const auto& sheet : generatedSheets()) data.remove(sheet.fileName);
    ProcessResult run = runGrallProcess(headless(data, {"--max-ticks", "1000"}));
    EXPECT_EQ(run.status, 1);
    expectOneLine(run);
    bool namesASheet = false;
    // One name is enough, since the single line can report the first sheet that was missed.
    for (const auto& sheet : generatedSheets()) {
        namesASheet = namesASheet || run.standardError.find(sheet.fileName) != std::string::npos;
    }
    EXPECT_TRUE(namesASheet) << run.standardError;
    EXPECT_NE(run.standardError.find(data.path().string()), std::string::npos) << run.standardError;
}

TEST(Program, AnUnwritableRecordOrTraceIsAFailure) {
    TestDataFolder data;
    for (const char* option : {"--record", "--trace"}) {
        // Nothing creates no-such-folder, so the output file cannot be opened. The five ticks keep
        // the run short should it start all the same.
        ProcessResult run = runGrallProcess(
            headless(data, {option, data.file("no-such-folder/out").string(), "--max-ticks", "5"}));
        EXPECT_EQ(run.status, 1) << option;
        expectOneLine(run);
        EXPECT_NE(run.standardError.find("no-such-folder/out"), std::string::npos)
            << run.standardError;
    }
}

TEST(Program, ARecordOrTraceOnAFullDiskIsAFailureNotACutFile) {
    // Linux opens /dev/full without complaint and fails the writes with "no space left". The error
    // therefore comes after start-up, when the output is written or flushed, unlike the missing
    // folder in the test above.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TestDataFolder data;
    // Into a two-player match, so that the trace has lines to write, and a key to record.
    data.write("run.keys", "0 x y 2\n70 q\n72 Enter\n74 x\n");
    // Each option runs by itself, so a failure noticed for one of the two files cannot hide that
    // the other goes unnoticed.
    for (const char* option : {"--record", "--trace"}) {
        ProcessResult run =
            runGrallProcess(headless(data, {option, "/dev/full", "--keys",
                                            data.file("run.keys").string(), "--max-ticks", "200"}));
        EXPECT_EQ(run.status, 1) << option;
        expectOneLine(run);
        EXPECT_NE(run.standardError.find("/dev/full"), std::string::npos) << run.standardError;
    }
}

TEST(Program, ARunWithItsStandardOutputClosedWritesNoLineOfItIntoItsRecord) {
    TestDataFolder data;
    const std::filesystem::path record = data.file("run.keys");
    ProcessOptions closed;
    // POSIX gives a newly opened file the lowest free descriptor. With 1 closed, the record could
    // become descriptor 1, and whatever the program prints to standard output would land between
    // the recorded keys.
    closed.prepare = [] { close(STDOUT_FILENO); };
    // The host waits for a player, its line on standard output, until the time is up.
    closed.timeoutSeconds = 1;
    // Port 0 lets the system choose a free port, so tests running side by side do not collide. The
    // result is dropped because the run is cut off by the time limit and its status says nothing
    // about the record.
    runGrallProcess(headless(data, {"--record", record.string(), "--host", "127.0.0.1:0"}), closed);
    EXPECT_EQ(data.read("run.keys").find("grall:"), std::string::npos) << data.read("run.keys");
}

// An environment variable as a test sets it, put back as it was.
class SetEnvironment {
  public:
    // Takes effect at once and lasts for the object's scope; a null value unsets the variable.
    // Child processes started meanwhile inherit the changed environment.
    SetEnvironment(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        // Kept apart from the text because a variable set to "" and one not set at all must be put
        // back differently.
        had_ = old != nullptr;
        // The text is copied, since the pointer from getenv may no longer be valid after the
        // setenv or unsetenv below.
        if (old) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Runs also when an ASSERT leaves the test early, so a failing case does not change the
    // environment of the next one.
    ~SetEnvironment() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, possibly over a later change.
    SetEnvironment(const SetEnvironment&) = delete;
    SetEnvironment& operator=(const SetEnvironment&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// No display to open a window on, whatever the machine running the test has: SDL would fall back
// to a driver that shows nothing, and the game would run unseen. Asked for X11 by name, SDL
// fails itself. Each ends with status 1 and a line that suggests --video none. The system's
// D-Bus library, which SDL starts, keeps a buffer to the end, which a leak checker would add to
// standard error.
struct NoDisplayCase {
    const char* name;
    const char* display;  // nullptr: DISPLAY unset
    const char* driver;   // SDL_VIDEODRIVER, nullptr: unset
};

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {};

// Quoted as any outside value, cut after 60 characters: the line keeps its end.
const std::string LONG_DISPLAY = ":" + std::string(40000, '9') + "\n\x1b[2J";

TEST_P(NoDisplay, AWindowThatCannotOpenIsAFailureSuggestingVideoNone) {
    TestDataFolder data;
    // Locals are destroyed in reverse order at the end of the test, which puts all four variables
    // back.
    SetEnvironment display("DISPLAY", GetParam().display);
    SetEnvironment driver("SDL_VIDEODRIVER", GetParam().driver);
    // On a desktop running Wayland, SDL could otherwise open a real window there whatever DISPLAY
    // says.
    SetEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    SetEnvironment leaks("LSAN_OPTIONS", "detect_leaks=0");
    // The arguments are spelled out because headless() would add --video none, and then no window
    // would be asked for.
    ProcessResult run = runGrallProcess({"--data", data.path().string(), "--max-ticks", "5"});
    EXPECT_EQ(run.status, 1);
    expectOneLine(run);
    EXPECT_NE(run.standardError.find("cannot open a window"), std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find("--video none"), std::string::npos) << run.standardError;
}

// ALongName borrows its text from LONG_DISPLAY, a constant that lives as long as the program, so
// the pointer stays good while the tests run. Its newline and escape sequence must not reach the
// line raw, or expectOneLine would see more than one line.
INSTANTIATE_TEST_SUITE_P(Displays, NoDisplay,
                         testing::Values(NoDisplayCase{"Unset", nullptr, nullptr},
                                         NoDisplayCase{"NoSuchDisplay", ":9876", nullptr},
                                         NoDisplayCase{"X11AskedFor", ":9876", "x11"},
                                         NoDisplayCase{"ALongName", LONG_DISPLAY.c_str(), nullptr}),
                         [](const testing::TestParamInfo<NoDisplayCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- usage errors: status 2 ---------------------------------------------------------------------

struct UsageCase {
    // The arguments under test only; the test adds --data and --video where a case does not give
    // them itself.
    std::vector<std::string> args;
    std::string mentions;
};

class UsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, EndsWithStatus2AndOneLine) {
    TestDataFolder data;
    std::vector<std::string> args = GetParam().args;
    // The defaults go to the front, not the end. The case {"--seed"} must stay last on the command
    // line to be an option without a value; with "--video none" after it, "--video" could be taken
    // for the seed. {"--bogus"} thus runs as --data, the folder, --video, none, --bogus.
    if (std::find(args.begin(), args.end(), "--video") == args.end()) {
        args.insert(args.begin(), {"--video", "none"});
    }
    if (std::find(args.begin(), args.end(), "--data") == args.end()) {
        args.insert(args.begin(), {"--data", data.path().string()});
    }
    ProcessResult run = runGrallProcess(args);
    EXPECT_EQ(run.status, 2);
    expectOneLine(run);
    EXPECT_NE(run.standardError.find(GetParam().mentions), std::string::npos) << run.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Options, UsageError,
    testing::Values(
        UsageCase{{"--bogus"}, "--bogus"}, UsageCase{{"extra"}, "extra"},
        UsageCase{{"--video", "vga"}, "vga"}, UsageCase{{"--clock", "fast"}, "fast"},
        UsageCase{{"--seed", "-1"}, "--seed"},
        UsageCase{{"--seed", "18446744073709551616"}, "--seed"},
        UsageCase{{"--seed", "12abc"}, "--seed"}, UsageCase{{"--seed"}, "--seed"},
        UsageCase{{"--max-ticks", "-5"}, "--max-ticks"},
        UsageCase{{"--max-ticks", "1e3"}, "--max-ticks"},
        UsageCase{{"--screenshot", "10"}, "--screenshot"},
        UsageCase{{"--screenshot", "x=a.png"}, "--screenshot"},
        UsageCase{{"--screenshot", "-3=a.png"}, "--screenshot"},
        UsageCase{{"--screenshot", "5="}, "--screenshot"},
        UsageCase{{"--keys", "/no/such/script.keys"}, "/no/such/script.keys"},
        UsageCase{{"--font", "/no/such/font.psf"}, "/no/such/font.psf"},
        // An empty value is never taken as no value: "--seed ''" would seed from
        // the clock, and the run would not be the one asked for.
        UsageCase{{"--seed", ""}, "--seed expects a value, not an empty one"},
        UsageCase{{"--data", ""}, "--data expects a value"},
        UsageCase{{"--max-ticks", ""}, "--max-ticks expects a value"},
        UsageCase{{"--keys", ""}, "--keys expects a value"},
        UsageCase{{"--font", ""}, "--font expects a value"},
        UsageCase{{"--trace", ""}, "--trace expects a value"},
        UsageCase{{"--record", ""}, "--record expects a value"},
        UsageCase{{"--digests", ""}, "--digests expects a value"},
        UsageCase{{"--screenshot", ""}, "--screenshot expects a value"},
        UsageCase{{"--screenshot", "5=a.png", "--screenshot", ""}, "--screenshot expects a value"},
        UsageCase{{"--clock", ""}, "--clock expects a value"},
        UsageCase{{"--video", ""}, "--video expects a value"}, UsageCase{{"--seed="}, "--seed"},
        // Values are quoted on one clean line, and cut when long.
        UsageCase{{"--seed", "1\n2\x1b[2J"}, "'1\\x0a2\\x1b[2J'"},
        UsageCase{{"--max-ticks", std::string(100000, '7').append("x")},
                  std::string("'").append(60, '7').append("\xE2\x80\xA6'")},
        UsageCase{{"--host", "65536"}, "--host"}, UsageCase{{"--host", ":80"}, "--host"},
        UsageCase{{"--host", "here:port"}, "--host"}, UsageCase{{"--join"}, "--join"},
        UsageCase{{"--join", ":17495"}, "--join"}, UsageCase{{"--join", "there:0"}, "--join"},
        UsageCase{{"--host", "--join", "there"}, "cannot go together"},
        UsageCase{{"--join", "there", "--seed", "4"}, "host's seed"},
        UsageCase{{"--session-figures", "f.json"}, "--host or --join"},
        // Bracketed IPv6 addresses, rooms at a relay.
        UsageCase{{"--host", "[::1]"}, "--host"}, UsageCase{{"--host", "::1:80"}, "--host"},
        UsageCase{{"--host", "[::1]:port"}, "--host"}, UsageCase{{"--join", "[::1"}, "--join"},
        UsageCase{{"--join", "[]:17495"}, "--join"}, UsageCase{{"--join", "[::1]17495"}, "--join"},
        UsageCase{{"--join", "[127.0.0.1]:5"}, "--join"},
        UsageCase{{"--relay", "relay.example"}, "--relay goes with --host"},
        UsageCase{{"--host", "5000", "--relay", "relay.example"}, "no address with --relay"},
        UsageCase{{"--host", "--relay", "relay.example:0"}, "--relay"},
        UsageCase{{"--join", "ABCDE1@relay.example"}, "--join"},
        UsageCase{{"--join", "ABC234@"}, "--join"},
        UsageCase{{"--join", "@relay.example"}, "--join"},
        // Two outputs in one file would write over each other's lines.
        UsageCase{{"--trace", "run.out", "--record", "run.out"}, "needs a file of its own"},
        UsageCase{{"--digests", "run.out", "--trace", "./run.out"}, "needs a file of its own"},
        UsageCase{{"--record", "run.out", "--screenshot", "5=run.out"}, "needs a file of its own"},
        UsageCase{{"--screenshot", "5=a.png", "--screenshot", "6=./a.png"}, "for two ticks"}));

TEST(Program, AJoinersHostIsQuotedOnOneLineAndCut) {
    TestDataFolder data;
    ProcessResult run =
        runGrallProcess(headless(data, {"--join", std::string(300, 'h').append("\x1b[2J:5")}),
                        ProcessOptions{10, nullptr});
    // Status 1, not 2: the argument has the form of a host and a port, and the failure is in
    // reaching that host.
    EXPECT_EQ(run.status, 1);
    expectOneLine(run);
    // Of the 300 letters 60 are shown, followed by the ellipsis; the escape sequence behind them
    // is cut away with the rest.
    EXPECT_NE(run.standardError.find(std::string(60, 'h').append("\xE2\x80\xA6")),
              std::string::npos)
        << run.standardError;
}

// A script that cannot be understood counts as a usage error with status 2, while a bad
// Defaults.set ends with status 1.
TEST(Program, ABadKeyScriptEndsWithStatus2NamingFileAndLine) {
    TestDataFolder data;
    data.write("run.keys", "seed 4\n10 a\n12 Jump\n");
    ProcessResult run = runGrallProcess(headless(data, {"--keys", data.file("run.keys").string()}));
    EXPECT_EQ(run.status, 2);
    expectOneLine(run);
    // "12 Jump" is the third line of the script, after the seed and a valid key, so the line says
    // file:3: and quotes the word it does not know.
    EXPECT_NE(run.standardError.find(data.file("run.keys").string() + ":3:"), std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find("'Jump'"), std::string::npos) << run.standardError;
}

TEST(Program, HelpListsEveryOptionAndEndsNormally) {
    const char* argv[] = {"grall", "--help"};
    testing::internal::CaptureStdout();
    int status = runGrall(2, argv);
    std::string help = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    for (const char* option :
         {"--data", "--video", "--clock", "--seed", "--keys", "--record", "--trace", "--digests",
          "--screenshot", "--max-ticks", "--font", "--square-pixels", "--once", "--keys-by-letter",
          "--print-controls", "--version", "Ctrl+Q", "W A S D"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(Program, PrintControlsWritesTheDefaultKeyMapAndEndsNormally) {
    const char* argv[] = {"grall", "--print-controls"};
    testing::internal::CaptureStdout();
    const int status = runGrall(2, argv);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, defaultControlsText());
}

// The key map is the devices': a run without them neither reads it nor says a word of its faults,
// so that its standard error and its outputs stay what they were.
TEST(Program, AHeadlessRunLeavesABadKeyMapAlone) {
    TestDataFolder data;
    data.write("controls.ini", "[player 1]\nup = F13\n");
    ProcessResult run = runGrallProcess(headless(data, {"--max-ticks", "30"}));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.standardError, "");
}

TEST(Program, VersionPrintsTheVersionAndTheCommitOfAGitBuildAndEndsNormally) {
    const char* argv[] = {"grall", "--version"};
    testing::internal::CaptureStdout();
    int status = runGrall(2, argv);
    std::string version = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    // "grall 1.0.0\n", or from git "grall 1.0.0 (commit 0123456789ab)\n", "-modified" maybe after
    // the commit.
    const std::string head = "grall " GRALL_PROJECT_VERSION;
    // Has to be an ASSERT: on a text shorter than head, the substr(head.size()) that follows would
    // throw.
    ASSERT_EQ(version.substr(0, head.size()), head) << version;
    std::string rest = version.substr(head.size());
    // exists() accepts a folder or a file, so a git worktree, whose .git is a file, counts as a
    // git build too.
    if (!std::filesystem::exists(GRALL_SOURCE_DIR "/.git")) {
        EXPECT_EQ(rest, "\n");
        return;
    }
    const std::string opening = " (commit ";
    ASSERT_EQ(rest.substr(0, opening.size()), opening) << version;
    // For " (commit 0123456789ab)\n" this skips the 9 characters of the opening and takes the 12
    // digits, leaving ")\n". A shorter commit would pull the ")" into these 12 characters and fail
    // the check for hexadecimal digits.
    const std::string commit = rest.substr(opening.size(), 12);
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string::npos) << version;
    rest = rest.substr(opening.size() + commit.size());
    EXPECT_TRUE(rest == ")\n" || rest == "-modified)\n") << version;
}

TEST(Program, WithoutDataTheOneLineSaysWhereItLookedAndNamesTheDataOption) {
    // The program alone in a folder of its own: no data beside it, none installed beside it.
    TestDataFolder folder;
    // Two levels deep, because the search goes both beside the program and to share/grall beside
    // its bin folder; both places then lie inside the test's own folder.
    const std::filesystem::path bin = folder.path() / "alone" / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(GRALL_BINARY, bin / "grall");
    // The installed place is an absolute path that the copy would search as well. With data there
    // the run would start and have no failure to report.
    if (std::filesystem::exists(GRALL_INSTALLED_DATA)) {
        GTEST_SKIP() << "this machine has the data installed in " << GRALL_INSTALLED_DATA;
    }
    ProcessResult run = runProcess(bin / "grall", {"--video", "none", "--max-ticks", "10"});
    EXPECT_EQ(run.status, 1);
    expectOneLine(run);
    // Every place searched must be named, so that a user can see where the data could go.
    for (const std::string& place :
         {(bin / "data").string(), (folder.path() / "alone" / "share" / "grall").string(),
          std::string(GRALL_INSTALLED_DATA)}) {
        EXPECT_NE(run.standardError.find(place), std::string::npos) << run.standardError;
    }
    EXPECT_NE(run.standardError.find("--data"), std::string::npos) << run.standardError;
}

// ---- the tick limit: status 3 -------------------------------------------------------------------

TEST(Program, TheTickLimitEndsWithStatus3AfterTheScreenshotOfThatTick) {
    TestDataFolder data;
    std::string shot = data.file("last.png").string();
    ProcessResult run =
        runGrallProcess(headless(data, {"--max-ticks", "25", "--screenshot", "25=" + shot}));
    EXPECT_EQ(run.status, 3);
    // Reaching the limit is an ordinary end: it has a status of its own but writes no line.
    EXPECT_TRUE(run.standardError.empty()) << run.standardError;
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST(Program, AHeadlessRunWithoutALimitStopsAtTick1000000) {
    TestDataFolder data;
    std::string shot = data.file("end.png").string();
    // The two ticks stand on either side of the built-in limit: the screenshot at 1000000 proves
    // that the run got that far, the missing one at 1000001 that it went no further.
    ProcessResult run = runGrallProcess(headless(
        data, {"--screenshot", "1000000=" + shot, "--screenshot", "1000001=" + shot + ".late"}));
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_FALSE(std::filesystem::exists(shot + ".late"));
}

TEST(Program, AScreenshotPastTheTickLimitIsNeverTaken) {
    TestDataFolder data;
    std::string shot = data.file("late.png").string();
    // A screenshot beyond the limit is no usage error: the run starts, ends with status 3 as
    // usual, and simply leaves no file.
    ProcessResult run =
        runGrallProcess(headless(data, {"--max-ticks", "20", "--screenshot", "21=" + shot}));
    EXPECT_EQ(run.status, 3);
    EXPECT_FALSE(std::filesystem::exists(shot));
}

// ---- record and replay --------------------------------------------------------------------------

struct RunOutputs {
    int status;
    // Whole file contents, the PNG's bytes included, so that two runs can be compared with ==.
    std::string record, trace, screenshot;
};

// Runs a key script to the tick limit, recording its keys, trace and last screen.
RunOutputs runAndRecord(const TestDataFolder& data, const std::string& keys,
                        const std::string& name, int64_t ticks,
                        std::vector<std::string> more = {}) {
    std::string last = std::to_string(ticks);
    // The output files are named after the run, so two runs can share a folder, and one run's
    // record can be the next one's script.
    std::vector<std::string> args = headless(
        data, {"--keys", data.file(keys).string(), "--record", data.file(name + ".keys").string(),
               "--trace", data.file(name + ".jsonl").string(), "--screenshot",
               last + "=" + data.file(name + ".png").string(), "--max-ticks", last});
    args.insert(args.end(), more.begin(), more.end());
    ProcessResult run = runGrallProcess(args);
    return RunOutputs{run.status, data.read(name + ".keys"), data.read(name + ".jsonl"),
                      data.read(name + ".png")};
}

TEST(Replay, TheRecordHoldsTheSeedAndEveryKeyAtTheTickItWasTyped) {
    TestDataFolder data;
    // Keys the title screen reads and ignores, so the run goes on to the tick limit.
    data.write("title.keys", "seed 7\n# comment\n10 x Space\n40 Up Down\n\n41 Tab ` Backspace\n");
    RunOutputs first = runAndRecord(data, "title.keys", "first", 600);
    EXPECT_EQ(first.status, 3);
    // The record is the script in its plainest form: the comment and the empty line are gone, and
    // "40 Up Down" has become two lines with the same tick, in the order typed.
    EXPECT_EQ(first.record, "seed 7\n10 x\n10 Space\n40 Up\n40 Down\n41 Tab\n41 `\n41 Backspace\n");
}

TEST(Replay, TheSeedOptionWinsOverTheScriptsSeed) {
    TestDataFolder data;
    data.write("title.keys", "seed 7\n10 x\n");
    RunOutputs run = runAndRecord(data, "title.keys", "seeded", 50, {"--seed", "123"});
    EXPECT_EQ(run.record.rfind("seed 123\n", 0), 0u) << run.record;
}

TEST(Replay, ARecordedRunReplaysToTheSameTraceScreenAndRecord) {
    TestDataFolder data;
    // Through the intro and the title into a two-player match (Q and Enter take the characters),
    // then a while of play with several keys in some ticks.
    data.write("play.keys",
               "seed 2024\n20 x\n200 x\n400 x\n600 2\n900 Q\n910 Enter\n1000 x\n"
               "1100 d d d s s\n1150 Up Up Left\n1200 w w a\n1300 Down Right Right\n1400 q\n");
    RunOutputs first = runAndRecord(data, "play.keys", "first", 2000);
    // The script is now first.keys, the record the first run has just written, not play.keys.
    RunOutputs again = runAndRecord(data, "first.keys", "again", 2000);
    EXPECT_EQ(first.status, 3);
    // Without a match both traces would be empty and compare as equal, so the replay check would
    // pass without having checked a trace.
    EXPECT_FALSE(first.trace.empty()) << "the script no longer reaches a match: adjust its keys";
    EXPECT_FALSE(first.screenshot.empty());
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.record, first.record);
    EXPECT_EQ(again.trace, first.trace);
    EXPECT_EQ(again.screenshot, first.screenshot);
}

// --clock real keeps the virtual clock's rules, paced by the real time: the same run, tick for
// tick, the intro's walk (49 frames, each shown for a refresh of its own) taking no time of its
// clock.
TEST(Replay, TheRealClockPlaysTheVirtualClocksRunAtThePCsPace) {
    TestDataFolder data;
    data.write("intro.keys", "seed 5\n2 x\n");
    const int64_t ticks = 40;
    auto run = [&](const std::string& clock) {
        return runGrallProcess(headless(
            data, {"--keys", data.file("intro.keys").string(), "--clock", clock, "--max-ticks",
                   std::to_string(ticks), "--digests", data.file(clock + ".digests").string()}));
    };
    EXPECT_EQ(run("virtual").status, 3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("real").status, 3);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(data.read("real.digests"), data.read("virtual.digests"));
    // The ticks and the walk's refreshes, at least.
    EXPECT_GE(took, std::chrono::milliseconds(ticks * 54 + int64_t{49} * 14));
}

}  // namespace
