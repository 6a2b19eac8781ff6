// The soak: one-player series, the computer against keys from a seeded generator of our own, run
// again and again until the matches have lasted the given number of frames (GRALL_SOAK_FRAMES,
// 20000 unless set; tests/soak/run.sh plays 1,000,000). A one-player series ends on the first
// loss or with the championship, so one run of the program cannot last that long: every run is a
// whole life of the program (start-up, intro, title, often the options screen and its save,
// select, the ladder, result, exit), which also puts every start and every ending under the leak
// checker. No run may fail, and the peak memory of the runs must not grow with the frames played.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_data.h"

namespace {

// ---- the keys -------------------------------------------------------------------------------

// splitmix64, so that a seed gives the same script with every compiler and library.
struct SoakRandom {
    uint64_t state;
    uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

struct WeightedKey {
    const char* name;  // as a key script names it
    int weight;        // in 1000ths
};

// Mostly what a player presses in a match: walking, dropping (Enter), specials (Space). The menu
// keys "1" and "O" get a series going from the title; the options screen's letters answer its
// questions; the select screen's letters, Tab and Backspace reach its hidden characters; "6" (a
// point), "Z" (a special in hand) and "`" (faster) are the one-player helpers. "2" and Esc are
// left out: they would leave the one-player series.
constexpr WeightedKey SOAK_KEYS[] = {
    {"Up", 140}, {"Down", 140},   {"Left", 140}, {"Right", 140}, {"Enter", 120}, {"Space", 60},
    {"1", 50},   {"O", 30},       {"6", 30},     {"Z", 10},      {"`", 2},       {"B", 10},
    {"P", 10},   {"N", 10},       {"R", 10},     {"S", 10},      {"F", 10},      {"Y", 10},
    {"D", 8},    {"Q", 8},        {"U", 8},      {"M", 8},       {"H", 8},       {"T", 8},
    {"Tab", 1},  {"Backspace", 1}};

const char* pickKey(SoakRandom& random) {
    int total = 0;
    for (const auto& key : SOAK_KEYS) total += key.weight;
    int pick = random.below(total);
    for (const auto& key : SOAK_KEYS) {
        if (pick < key.weight) return key.name;
        pick -= key.weight;
    }
    return SOAK_KEYS[0].name;
}

// One key every one to three ticks up to the last tick: a match reads one key a frame, so the
// keyboard buffer rarely fills there; the slower screens drop what they leave unread.
void writeSoakScript(const std::filesystem::path& file, uint64_t seed, int64_t lastTick) {
    SoakRandom random{seed};
    std::ofstream out(file);
    out << "seed " << seed << '\n';
    for (int64_t tick = 1; tick < lastTick; tick += 1 + random.below(3)) {
        out << tick << ' ' << pickKey(random) << '\n';
    }
}

// ---- one run --------------------------------------------------------------------------------

struct SoakRun {
    int status = -1;
    std::string standardError;
    int64_t frames = 0;  // match frames, counted from the trace
    int humanWins = 0;   // matches won by player 1
    int computerWins = 0;
    long peakKiB = 0;  // the program's own peak resident memory
};

bool startsWith(const std::string& line, std::string_view prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

// Counts the trace's records as they come through the pipe, so that nothing of a long run is
// stored: frame records by their start, match_end records by the winner at their end.
void countTrace(int fd, SoakRun& run) {
    std::string line;
    char buffer[1 << 16];
    bool inFrame = false;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buffer[i];
            if (c != '\n') {
                // Frame records are long; only the start of a line and the end of the others count.
                if (!inFrame) {
                    line += c;
                    if (line.size() == 16 && startsWith(line, R"({"event":"frame")"))
                        inFrame = true;
                }
                continue;
            }
            if (inFrame) {
                ++run.frames;
            } else if (startsWith(line, R"({"event":"match_end")")) {
                if (line.ends_with("\"winner\":1}")) ++run.humanWins;
                if (line.ends_with("\"winner\":2}")) ++run.computerWins;
            }
            inFrame = false;
            line.clear();
        }
    }
}

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Under AddressSanitizer freed memory waits in a quarantine of 256 MiB before it is used again, so
// a run's peak would grow with the memory it frees until that is full. A small quarantine (still
// about a thousand frames' worth) lets the peak show what the game itself keeps.
void limitQuarantine() {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string limited = std::string(options ? options : "") + ":quarantine_size_mb=8";
    setenv("ASAN_OPTIONS", limited.c_str(), 1);
}

// The program as a child, its trace through a pipe on descriptor 3, standard error into a file.
// It runs under grall_peak_memory: a child forked from this test would count the test's own
// memory in its peak.
SoakRun runSeries(const std::filesystem::path& data, const std::filesystem::path& keys,
                  int64_t maxTicks) {
    const std::filesystem::path errors = data / "soak-stderr.txt";
    const std::filesystem::path peak = data / "soak-peak.txt";
    int trace[2];
    if (pipe(trace) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        close(trace[0]);
        dup2(trace[1], 3);
        if (trace[1] != 3) close(trace[1]);
        // Descriptors, not streams: what the test has buffered must not be written twice.
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int out = open("/dev/null", O_WRONLY);
        if (err < 0 || out < 0) _exit(126);
        dup2(err, STDERR_FILENO);
        dup2(out, STDOUT_FILENO);
        limitQuarantine();
        const std::string ticks = std::to_string(maxTicks);
        execl(GRALL_PEAK_MEMORY_BINARY, GRALL_PEAK_MEMORY_BINARY, peak.c_str(), GRALL_BINARY,
              "--data", data.c_str(), "--video", "none", "--keys", keys.c_str(), "--max-ticks",
              ticks.c_str(), "--trace", "/dev/fd/3", nullptr);
        _exit(127);
    }
    close(trace[1]);
    SoakRun run;
    countTrace(trace[0], run);
    close(trace[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream(peak) >> run.peakKiB;
    run.standardError = readWhole(errors);
    return run;
}

// ---- the soak -------------------------------------------------------------------------------

int64_t soakFrames() {
    const char* text = std::getenv("GRALL_SOAK_FRAMES");
    if (!text || !*text) return 20000;
    return std::max<int64_t>(1, std::strtoll(text, nullptr, 10));
}

// The game's own art, in a folder of the soak's own, since the options screen writes there.
void copyGameData(const TestDataFolder& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(GRALL_DATA_DIR)) {
        if (entry.is_regular_file()) {
            std::filesystem::copy_file(entry.path(), folder.file(entry.path().filename().string()),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

struct SoakTotals {
    int runs = 0;
    int64_t frames = 0;
    int humanWins = 0;
    int computerWins = 0;
    int seriesEnded = 0;  // status 0: a loss or the championship
    int stopped = 0;      // status 3: the run's tick limit
    int64_t longestRun = 0;
    long peakKiBAtTenth = 0;  // the highest run peak until a tenth of the frames were played
    long peakKiB = 0;
    long peakKiBOfShortRuns = 0;  // runs of fewer frames than a tenth of the longest
    long peakKiBOfLongRuns = 0;   // the others
};

// Peaks sorted by the length of the run: a run that plays longer must not need more.
void splitPeaksByLength(const std::vector<SoakRun>& runs, SoakTotals& totals) {
    for (const SoakRun& run : runs) {
        long& peak = run.frames * 10 < totals.longestRun ? totals.peakKiBOfShortRuns
                                                         : totals.peakKiBOfLongRuns;
        peak = std::max(peak, run.peakKiB);
    }
}

void report(const SoakTotals& t, double seconds) {
    std::cout << "soak: " << t.frames << " match frames in " << t.runs << " runs, " << seconds
              << " s (" << (t.frames > 0 ? seconds * 1e6 / static_cast<double>(t.frames) : 0)
              << " us a frame)\n"
              << "soak: matches won by the human " << t.humanWins << ", by the computer "
              << t.computerWins << "; series ended " << t.seriesEnded << ", stopped at the limit "
              << t.stopped << "; longest run " << t.longestRun << " frames\n"
              << "soak: peak memory " << t.peakKiBAtTenth << " KiB at a tenth of the frames, "
              << t.peakKiB << " KiB at the end; runs shorter than a tenth of the longest "
              << t.peakKiBOfShortRuns << " KiB, the others " << t.peakKiBOfLongRuns << " KiB\n";
}

// A run's tick limit: a long series at 75 points still ends on its own well before it.
constexpr int64_t RUN_TICK_LIMIT = 200000;
// Room for the allocator's own growth (pages it keeps, a sanitizer's quarantine filling up).
constexpr long PEAK_MARGIN_KIB = long{16} * 1024;

TEST(Soak, OnePlayerSeriesAgainAndAgainNeitherFailNorGrow) {
    const int64_t target = soakFrames();
    TestDataFolder data;
    copyGameData(data);
    const auto keys = data.file("soak.keys");
    SoakTotals totals;
    std::vector<SoakRun> runs;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t seed = 1; totals.frames < target; ++seed) {
        writeSoakScript(keys, seed, RUN_TICK_LIMIT);
        SoakRun run = runSeries(data.path(), keys, RUN_TICK_LIMIT);
        ASSERT_TRUE(run.status == 0 || run.status == 3)
            << "run " << seed << " ended with status " << run.status << ":\n"
            << run.standardError;
        ASSERT_EQ(run.standardError, "") << "run " << seed;
        ASSERT_GT(run.peakKiB, 0) << "run " << seed << ": no peak memory measured";
        ++totals.runs;
        totals.frames += run.frames;
        totals.humanWins += run.humanWins;
        totals.computerWins += run.computerWins;
        ++(run.status == 0 ? totals.seriesEnded : totals.stopped);
        totals.longestRun = std::max(totals.longestRun, run.frames);
        totals.peakKiB = std::max(totals.peakKiB, run.peakKiB);
        if ((totals.frames - run.frames) * 10 < target) totals.peakKiBAtTenth = totals.peakKiB;
        runs.push_back(run);
    }
    splitPeaksByLength(runs, totals);
    report(totals, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_GT(totals.humanWins, 0) << "the human climbs the ladder too";
    EXPECT_GT(totals.computerWins, 0);
    EXPECT_LE(totals.peakKiB, totals.peakKiBAtTenth + PEAK_MARGIN_KIB);
    EXPECT_LE(totals.peakKiBOfLongRuns, totals.peakKiBOfShortRuns + PEAK_MARGIN_KIB);
}

}  // namespace
