// The graphics core against the memory copies a frame is built on. Each comparison also measures
// its reference in the same run, in alternating rounds, and reports the ratio of the fastest round
// of each as a counter next to its target:
//   BM_CopyFrame       x_memcpy      copyFrame / memcpy of 64000 bytes        target 1.2
//   BM_ComposedFrame   x_two_memcpy  restore + six sprites + present / two    target 3
//                                    64000-byte memcpy calls
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/frames.h"
#include "graphics/palette.h"
#include "graphics/sprites.h"
#include "graphics/text.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/clock.h"
#include "shell/startup.h"
#include "support/test_data.h"

namespace {

constexpr double COPY_FRAME_TARGET = 1.2;
constexpr double COMPOSED_FRAME_TARGET = 3.0;

alignas(64) FrameBuffer sourceFrame;
alignas(64) FrameBuffer middleFrame;
alignas(64) FrameBuffer destinationFrame;

// Nanoseconds per call in the fastest of several rounds of each, rounds of the two alternating so
// that both see the same machine.
template <class Subject, class Reference>
double measuredRatio(Subject&& subject, Reference&& reference, int callsPerRound) {
    using Clock = std::chrono::steady_clock;
    auto round = [callsPerRound](auto& work) {
        const auto start = Clock::now();
        for (int i = 0; i < callsPerRound; ++i) work();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    double fastestSubject = 1e300, fastestReference = 1e300;
    for (int r = 0; r < 15; ++r) {
        fastestSubject = std::min(fastestSubject, round(subject));
        fastestReference = std::min(fastestReference, round(reference));
    }
    return fastestSubject / fastestReference;
}

void memcpyFrame(FrameBuffer& to, const FrameBuffer& from) {
    std::memcpy(to.data(), from.data(), FRAME_BYTES);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
}

void twoFrameMemcpys() {
    memcpyFrame(middleFrame, sourceFrame);
    memcpyFrame(destinationFrame, middleFrame);
}

void fillFrames() {
    for (int i = 0; i < FRAME_BYTES; ++i) {
        sourceFrame[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
        middleFrame[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3);
        destinationFrame[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
}

// A character-like 30 x 30 sheet of three frames: a round body of several colours, the corners
// and a few holes transparent (about a third of the pixels).
SpriteSheet characterSheet() {
    auto pixel = [](int frame, int x, int y) -> uint8_t {
        const int dx = 2 * x - 29, dy = 2 * y - 29;
        if (dx * dx + dy * dy > 30 * 30) return 0;
        if ((x + 3 * y + frame) % 11 == 0) return 0;
        return static_cast<uint8_t>(100 + (x / 5 + y / 3 + frame) % 20);
    };
    SpriteSheet sheet;
    std::string error;
    decodeSpriteSheet(makeSheetBytes(30, 30, 3, pixel), sheet, error);
    return sheet;
}

// ---- copies ---------------------------------------------------------------------------------

void BM_Memcpy64000(benchmark::State& state) {
    fillFrames();
    for (auto _ : state) memcpyFrame(destinationFrame, sourceFrame);
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
}
BENCHMARK(BM_Memcpy64000);

void copyOneFrame() {
    copyFrame(sourceFrame, destinationFrame);
    benchmark::DoNotOptimize(destinationFrame.data());
    benchmark::ClobberMemory();
}

void BM_CopyFrame(benchmark::State& state) {
    fillFrames();
    for (auto _ : state) copyOneFrame();
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
    state.counters["x_memcpy"] = measuredRatio(
        copyOneFrame, [] { memcpyFrame(destinationFrame, sourceFrame); }, 2000);
    state.counters["target"] = COPY_FRAME_TARGET;
}
BENCHMARK(BM_CopyFrame);

// ---- sprites and text ---------------------------------------------------------------------

void BM_BlitTransparent30x30(benchmark::State& state) {
    const SpriteSheet sheet = characterSheet();
    fillFrames();
    int frame = 0;
    for (auto _ : state) {
        drawSprite(140, 85, sheet, destinationFrame, frame * sheet.frameSize);
        frame = frame == 2 ? 0 : frame + 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 900);
}
BENCHMARK(BM_BlitTransparent30x30);

// The platform headless on its virtual clock, with the game's palette, for the duration of a
// benchmark.
struct HeadlessPlatform {
    HeadlessPlatform() {
        startPlatform(PlatformConfig{});
        setGamePalette();
    }
    ~HeadlessPlatform() { resetAllState(); }
};

// Twenty characters as the screens draw them: advance 8, no box; the second form with a box and
// the shadow, the most a call can draw.
void BM_DrawText20(benchmark::State& state) {
    HeadlessPlatform headless;
    const bool boxAndShadow = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(drawText("PLAYER ONE WINS 10-7", 80, 96, 8, 0, 155,
                                          boxAndShadow ? 5 : 0, boxAndShadow ? 1 : 0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_DrawText20)->ArgName("box_and_shadow")->Arg(0)->Arg(1);

// ---- one composed frame ------------------------------------------------------------------

struct SpritePlace {
    int x, y, frame;
};
// Six 30 x 30 sprites about the arena, one of them across the right edge into the next rows.
constexpr SpritePlace SIX_SPRITES[] = {{40, 30, 0},  {200, 120, 1}, {120, 60, 2},
                                       {10, 160, 0}, {250, 20, 1},  {300, 100, 2}};

void composeFrame(const SpriteSheet& sheet) {
    // Out of the retrace the previous frame was shown in, so presentFrame waits for the next.
    platform.virtualNow += RETRACE_LENGTH;
    restoreBackground();
    for (const SpritePlace& s : SIX_SPRITES) {
        drawSprite(s.x, s.y, sheet, backBuffer, s.frame * sheet.frameSize);
    }
    presentFrame();
    benchmark::ClobberMemory();
}

void BM_ComposedFrame(benchmark::State& state) {
    HeadlessPlatform headless;
    const SpriteSheet sheet = characterSheet();
    fillFrames();
    visibleScreen() = sourceFrame;
    captureScreen();
    for (auto _ : state) composeFrame(sheet);
    state.counters["x_two_memcpy"] =
        measuredRatio([&sheet] { composeFrame(sheet); }, twoFrameMemcpys, 1000);
    state.counters["target"] = COMPOSED_FRAME_TARGET;
}
BENCHMARK(BM_ComposedFrame);

void BM_TwoMemcpy64000(benchmark::State& state) {
    fillFrames();
    for (auto _ : state) twoFrameMemcpys();
    state.SetBytesProcessed(state.iterations() * 2 * FRAME_BYTES);
}
BENCHMARK(BM_TwoMemcpy64000);

}  // namespace
