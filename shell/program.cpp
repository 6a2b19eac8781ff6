#include "shell/program.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "match/trace.h"
#include "shell/platform/ending.h"
#include "shell/platform/platform.h"
#include "shell/platform/state.h"
#include "shell/startup.h"

namespace {

// A headless run always ends: at this tick (about 15 hours of game time) unless told otherwise.
constexpr int64_t HEADLESS_TICK_LIMIT = 1000000;

struct CommandLine {
    std::string dataFolder = ".";
    std::string video = "sdl";
    std::string clock;
    std::optional<uint64_t> seed;
    std::string keysFile;
    std::string recordFile;
    std::string traceFile;
    std::vector<std::string> screenshots;
    std::optional<int64_t> maxTicks;
    std::string fontFile;
    bool squarePixels = false;
};

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void usageError(const std::string& message) { throw ProgramEnd{EXIT_USAGE, message}; }

ScheduledScreenshot parseScreenshot(const std::string& text) {
    auto equals = text.find('=');
    int64_t tick = -1;
    if (equals != std::string::npos && equals > 0) {
        try {
            size_t used = 0;
            tick = std::stoll(text.substr(0, equals), &used);
            if (used != equals) tick = -1;
        } catch (const std::exception&) {
            tick = -1;
        }
    }
    if (tick < 0 || equals + 1 >= text.size()) {
        usageError("--screenshot expects TICK=FILE with TICK a whole number >= 0, not '" + text + "'");
    }
    return ScheduledScreenshot{tick, text.substr(equals + 1)};
}

uint64_t seedFromClock() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

PlatformConfig platformConfig(const CommandLine& line) {
    PlatformConfig config;
    config.dataFolder = line.dataFolder;
    config.video = line.video == "none" ? VideoKind::None : VideoKind::Sdl;
    if (line.clock.empty()) {
        config.clock = config.video == VideoKind::None ? ClockKind::Virtual : ClockKind::Real;
    } else {
        config.clock = line.clock == "virtual" ? ClockKind::Virtual : ClockKind::Real;
    }
    if (!line.keysFile.empty()) {
        std::vector<uint8_t> bytes;
        if (!readWholeFile(line.keysFile, bytes)) usageError("cannot read key script " + line.keysFile);
        std::string error;
        if (!parseKeyScript(std::string(bytes.begin(), bytes.end()), line.keysFile, config.keys,
                            error)) {
            usageError("bad key script " + error);
        }
    }
    config.seed = line.seed ? *line.seed : config.keys.seed ? *config.keys.seed : seedFromClock();
    config.recordFile = line.recordFile;
    for (const auto& text : line.screenshots) config.screenshots.push_back(parseScreenshot(text));
    config.maxTicks = line.maxTicks ? *line.maxTicks
                      : config.video == VideoKind::None ? HEADLESS_TICK_LIMIT
                                                        : -1;
    config.squarePixels = line.squarePixels;
    if (!line.fontFile.empty()) {
        std::vector<uint8_t> bytes;
        if (!readWholeFile(line.fontFile, bytes)) usageError("cannot read font file " + line.fontFile);
        std::string error;
        if (!parseFontFile(bytes, config.font, error)) {
            usageError("bad font file " + line.fontFile + ": " + error);
        }
    }
    return config;
}

void defineOptions(CLI::App& app, CommandLine& line) {
    app.add_option("--data", line.dataFolder,
                   "folder holding the sprite sheets and Defaults.set (default: the current one)");
    app.add_option("--video", line.video, "sdl: a real window (default); none: no window at all")
        ->check(CLI::IsMember({"sdl", "none"}));
    app.add_option("--clock", line.clock,
                   "real: wall-clock time; virtual: time moves only when the game waits "
                   "(default: virtual with --video none, else real)")
        ->check(CLI::IsMember({"real", "virtual"}));
    app.add_option("--seed", line.seed, "seed of the random generator (default: from the clock)");
    app.add_option("--keys", line.keysFile, "types the keys of a key script at their ticks");
    app.add_option("--record", line.recordFile,
                   "writes every typed key as a key script, the seed first, to replay the run");
    app.add_option("--trace", line.traceFile, "writes the match trace (JSON Lines)");
    app.add_option("--screenshot", line.screenshots,
                   "TICK=FILE: writes the screen as a palette PNG when the clock reaches TICK "
                   "(may be given several times)");
    app.add_option("--max-ticks", line.maxTicks,
                   "ends the run with exit status 3 when the clock reaches this tick "
                   "(headless default: 1000000)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--font", line.fontFile,
                   "replaces the 8x8 character shapes: a raw 1024-byte file or a PSF font");
    app.add_flag("--square-pixels", line.squarePixels,
                 "shows square pixels instead of a 4:3 monitor's tall ones");
}

// Everything a run leaves behind goes back to its state before start-up.
void resetRun() {
    resetPlatform();
    resetGameData();
    graphics = GraphicsState{};
    closeTrace();
}

int finish(const ProgramEnd& end) {
    closeTrace();
    stopPlatform();
    if (!end.message.empty()) std::fprintf(stderr, "grall: %s\n", end.message.c_str());
    return end.status;
}

}  // namespace

int runGrall(int argc, const char* const* argv) {
    CLI::App app{"Grall: a game of tag for two players at one keyboard", "grall"};
    CommandLine line;
    defineOptions(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        int status = app.exit(error);
        return status == 0 ? EXIT_NORMAL : EXIT_USAGE;
    }
    resetRun();
    try {
        PlatformConfig config = platformConfig(line);
        if (!line.traceFile.empty()) {
            std::string error;
            if (!openTrace(line.traceFile, config.seed, error)) {
                failProgram("cannot write trace " + line.traceFile + ": " + error);
            }
        }
        startPlatform(config);
        startGame(config.seed);
    } catch (const ProgramEnd& end) {
        return finish(end);
    } catch (const std::exception& error) {
        return finish(ProgramEnd{EXIT_FAILURE_RUN, std::string("run-time failure: ") + error.what()});
    }
}
