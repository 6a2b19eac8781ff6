// A long headless two-player match typed from a key script, trace off: the cost of one frame of
// the match loop next to two full-screen memcpy calls, the copies any frame is built on.
#include <benchmark/benchmark.h>

#include <any>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "match/match.h"
#include "shell/online_state.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/host/state.h"
#include "shell/platform/online/rollback.h"
#include "support/match_fixture.h"

namespace {

constexpr int MATCH_FRAMES = 10000;

// Both players walking about and dropping shots: a key every frame or two, as people type.
std::string matchKeyScript() {
    const char* keys[] = {"w", "a", "s", "d", "q", "Up", "Down", "Left", "Right", "Enter"};
    std::mt19937 generator(7);
    std::string script;
    for (int tick = 1; tick <= MATCH_FRAMES; tick += 1 + static_cast<int>(generator() % 2)) {
        script += std::to_string(tick) + " " + keys[generator() % 10] + "\n";
    }
    return script;
}

void BM_MatchFrame(benchmark::State& state) {
    KeyScript script;
    std::string error;
    parseKeyScript(matchKeyScript(), "bench", script, error);
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MatchFixture fx;
        fx.choose(5, 7);
        settings.pointsToWin = 75;
        settings.itemFrequency = 1;
        platform.config.keys = script;
        platform.config.maxTicks = -1;
        fx.start(2);
        state.ResumeTiming();
        for (int f = 0; f < MATCH_FRAMES && !matchOver(fx.match); ++f) {
            playFrame(fx.match);
            ++frames;
        }
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["per_frame_ns"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// A rollback of 8 ticks as an online session does it: the state kept before them put back (the
// machine, the game's records, the match), and the 8 frames played again, each kept after it.
void BM_RollbackOf8Ticks(benchmark::State& state) {
    constexpr int TICKS = 8;
    KeyScript script;
    std::string error;
    parseKeyScript(matchKeyScript(), "bench", script, error);
    MatchFixture fx;
    fx.choose(5, 7);
    settings.pointsToWin = 75;
    settings.itemFrequency = 1;
    platform.config.keys = script;
    platform.config.maxTicks = -1;
    fx.start(2);
    for (int f = 0; f < 100; ++f) playFrame(fx.match);
    const GameStateKeeper keeper = gameStateKeeper();
    struct Kept {
        MachineState machine;
        std::any game;
        Match match;
        size_t nextScriptEntry;
    };
    auto keep = [&] { return Kept{platform, keeper.save(), fx.match, platform.nextScriptEntry}; };
    const Kept before = keep();
    std::vector<Kept> frames;
    frames.reserve(TICKS);
    for (auto _ : state) {
        frames.clear();
        static_cast<MachineState&>(platform) = before.machine;
        keeper.restore(before.game);
        fx.match = before.match;
        platform.nextScriptEntry = before.nextScriptEntry;
        for (int f = 0; f < TICKS; ++f) {
            playFrame(fx.match);
            frames.push_back(keep());
        }
        benchmark::DoNotOptimize(frames.data());
    }
}
BENCHMARK(BM_RollbackOf8Ticks)->Unit(benchmark::kMicrosecond);

void BM_TwoFrameCopies(benchmark::State& state) {
    std::vector<uint8_t> a(64000, 1), b(64000, 2), c(64000, 3);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), 64000);
        benchmark::ClobberMemory();
        std::memcpy(c.data(), b.data(), 64000);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TwoFrameCopies);

}  // namespace
