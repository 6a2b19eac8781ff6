// A long headless two-player match typed from a key script, trace off: the cost of one frame of
// the match loop next to two full-screen memcpy calls, the copies any frame is built on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "match/match.h"
#include "shell/platform/keyscript.h"
#include "shell/platform/state.h"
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
