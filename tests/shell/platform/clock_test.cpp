// The clock, the retrace and the keyboard buffer under the virtual clock, where time moves only
// when the game waits: a run is then a pure function of its data, seed and key script.
#include "shell/platform/machine/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform/host/backend.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/pacing.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/draw.h"
#include "shell/platform/machine/keyboard.h"
#include "shell/startup.h"
#include "support/test_data.h"
#include "tests/shell/platform/png_reading.h"

namespace {

constexpr ClockTime T = TICK_LENGTH;
constexpr ClockTime P = REFRESH_PERIOD;

class VirtualClock : public testing::Test {
  protected:
    void SetUp() override { start(PlatformConfig{}); }
    void TearDown() override { resetAllState(); }
    void start(PlatformConfig config) {
        config.dataFolder = data.path();
        startPlatform(config);
    }
    TestDataFolder data;
};

KeyScriptEntry entry(int64_t tick, std::vector<TypedKey> keys) {
    return {tick, std::move(keys)};
}

TypedKey character(char c) {
    return TypedKey{static_cast<uint8_t>(c), 0};
}

// ---- ticks --------------------------------------------------------------------------------------

TEST(ClockUnits, TickNBeginsAtNTimes65536Over1193182Seconds) {
    EXPECT_EQ(T * 1193182, 65536 * CLOCK_UNITS_PER_SECOND);
    EXPECT_EQ(MILLISECOND * 1000, CLOCK_UNITS_PER_SECOND);
    // 70.086 refreshes a second, each beginning with about 64 microseconds of retrace.
    EXPECT_NEAR(static_cast<double>(CLOCK_UNITS_PER_SECOND) / P, 70.086, 1e-5);
    EXPECT_NEAR(static_cast<double>(RETRACE_LENGTH) / CLOCK_UNITS_PER_SECOND, 64e-6, 1e-9);
}

TEST_F(VirtualClock, StartsAtZeroAndSecondsChangeAtEachTickBoundary) {
    EXPECT_EQ(platform.virtualNow, 0);
    EXPECT_EQ(clockTick(), 0);
    EXPECT_EQ(clockSeconds(), 0.0);
    for (int64_t n : {1, 2, 18, 1000, 999999}) {
        platform.virtualNow = n * T - 1;
        EXPECT_EQ(clockTick(), n - 1);
        EXPECT_DOUBLE_EQ(clockSeconds(), static_cast<double>(n - 1) * 65536 / 1193182);
        platform.virtualNow = n * T;
        EXPECT_EQ(clockTick(), n);
        EXPECT_DOUBLE_EQ(clockSeconds(), static_cast<double>(n) * 65536 / 1193182);
    }
}

TEST_F(VirtualClock, ReadingTheClockDoesNotMoveIt) {
    platform.virtualNow = 3 * T + 77;
    clockTick();
    clockSeconds();
    retraceBit();
    EXPECT_EQ(platform.virtualNow, 3 * T + 77);
}

struct WaitCase {
    ClockTime start;
    int ticks;
};

class WaitTicks : public VirtualClock, public testing::WithParamInterface<WaitCase> {};

TEST_P(WaitTicks, GoesToATickBoundaryAfterBetweenNMinus1AndNPeriods) {
    const WaitCase& c = GetParam();
    platform.virtualNow = c.start;
    waitTicks(c.ticks);
    EXPECT_EQ(platform.virtualNow, (c.start / T + c.ticks) * T);
    ClockTime waited = platform.virtualNow - c.start;
    EXPECT_GT(waited, (c.ticks - 1) * T);
    EXPECT_LE(waited, c.ticks * T);
}

INSTANTIATE_TEST_SUITE_P(Moments, WaitTicks,
                         testing::Values(WaitCase{0, 1}, WaitCase{1, 1}, WaitCase{T - 1, 1},
                                         WaitCase{T, 1}, WaitCase{T + 1, 1}, WaitCase{0, 2},
                                         WaitCase{T / 2, 2}, WaitCase{5 * T + T / 2, 5},
                                         WaitCase{7 * T - 1, 18}, WaitCase{40 * T, 30}));

TEST_F(VirtualClock, WaitingNoTicksDoesNotMove) {
    platform.virtualNow = 2 * T + 5;
    waitTicks(0);
    EXPECT_EQ(platform.virtualNow, 2 * T + 5);
}

// ---- the retrace ------------------------------------------------------------------------------

struct RetraceCase {
    ClockTime at;
    bool inRetrace;
    ClockTime waitEnds;  // where waitForRetrace leaves the clock
};

class Retrace : public VirtualClock, public testing::WithParamInterface<RetraceCase> {};

TEST_P(Retrace, TheWaitMovesToTheNextRetraceStartAndNotAtAllInsideOne) {
    const RetraceCase& c = GetParam();
    platform.virtualNow = c.at;
    EXPECT_EQ(retraceBit(), c.inRetrace);
    waitForRetrace();
    EXPECT_EQ(platform.virtualNow, c.waitEnds);
    EXPECT_TRUE(retraceBit());
}

// Refresh periods are counted from program start, not from tick boundaries.
INSTANTIATE_TEST_SUITE_P(Moments, Retrace,
                         testing::Values(RetraceCase{0, true, 0},
                                         RetraceCase{RETRACE_LENGTH - 1, true, RETRACE_LENGTH - 1},
                                         RetraceCase{RETRACE_LENGTH, false, P},
                                         RetraceCase{P - 1, false, P}, RetraceCase{P, true, P},
                                         RetraceCase{100 * P + 5, true, 100 * P + 5},
                                         RetraceCase{100 * P + P / 2, false, 101 * P},
                                         RetraceCase{T, T % P < RETRACE_LENGTH, (T / P + 1) * P}));

TEST_F(VirtualClock, ARetraceWaitAcrossATickBoundaryTypesThatTicksKeys) {
    platform.config.keys.entries = {entry(1, {character('k')})};
    platform.virtualNow = T - 10;  // the next retrace starts after the boundary
    ASSERT_GT((platform.virtualNow / P + 1) * P, T);
    waitForRetrace();
    EXPECT_EQ(keysWaiting(), 1);
}

// ---- polling ----------------------------------------------------------------------------------

TEST_F(VirtualClock, AnEmptyPollMovesOneMillisecondAndAPollThatFindsAKeyDoesNot) {
    platform.virtualNow = 5;
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(platform.virtualNow, 5 + MILLISECOND);
    for (int i = 0; i < 999; ++i) pollKey();
    EXPECT_EQ(platform.virtualNow, 5 + 1000 * MILLISECOND);  // no drift, across tick boundaries
    typeKey(character('a'));
    EXPECT_EQ(pollKey(), "a");
    EXPECT_EQ(platform.virtualNow, 5 + 1000 * MILLISECOND);
}

// The host counts the empty polls in a row: from the third, a paced screen that only polls may
// wait on towards the next tick. A key read, a wait for the clock or for the retrace ends the run
// of them.
TEST_F(VirtualClock, EmptyPollsInARowCountUntilAKeyOrAWaitEndsThem) {
    struct Case {
        const char* what;
        void (*endsThem)();
    };
    const Case cases[] = {
        {"a key read",
         [] {
             typeKey(character('a'));
             EXPECT_EQ(pollKey(), "a");
         }},
        {"a wait of a tick", [] { waitTicks(1); }},
        {"a wait for the retrace", [] { waitForRetrace(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(pollKey(), "");
            EXPECT_EQ(platform.emptyPollsInARow, i);
        }
        c.endsThem();
        EXPECT_EQ(platform.emptyPollsInARow, 0);
    }
}

// The page draws the screen or the palette again only where the display says it was written.
TEST_F(VirtualClock, TheDisplaysWritesTellTheHostWhatMayHaveChanged) {
    struct Case {
        const char* what;
        void (*write)();
        bool screen;
        bool palette;
    };
    const Case cases[] = {
        {"the screen taken to write", [] { visibleScreen()[0] = 1; }, true, false},
        {"the screen cleared", [] { clearScreen(); }, true, false},
        {"a line drawn", [] { drawLine(0, 0, 5, 3, 7); }, true, false},
        {"a line wholly off the screen", [] { drawLine(-9, -4, -1, -2, 7); }, false, false},
        {"a line of a blank style", [] { drawLine(0, 0, 5, 0, 7, 0); }, false, false},
        {"a palette entry set", [] { setPaletteEntry(3, 1, 2, 3); }, false, true},
        {"the graphics mode entered", [] { enterGraphicsMode(); }, true, true},
        {"the palette and the retrace read",
         [] {
             (void)currentPalette();
             (void)retraceBit();
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform.screenWritten = platform.paletteWritten = false;
        c.write();
        EXPECT_EQ(platform.screenWritten, c.screen);
        EXPECT_EQ(platform.paletteWritten, c.palette);
    }
}

TEST_F(VirtualClock, ScriptKeysAreTypedWhenTheClockReachesTheirTick) {
    platform.config.keys.entries = {entry(3, {character('a'), character('b')}),
                                    entry(3, {extendedKey('H')}), entry(7, {{KEY_ENTER, 0}})};
    struct Polled {
        std::string key;
        int64_t tick;
        ClockTime at;
    };
    std::vector<Polled> polled;
    while (polled.size() < 4 && clockTick() < 10) {
        std::string key = pollKey();
        if (!key.empty()) polled.push_back({key, clockTick(), platform.virtualNow});
    }
    ASSERT_EQ(polled.size(), 4u);
    EXPECT_EQ(polled[0].key, "a");
    EXPECT_EQ(polled[1].key, "b");
    EXPECT_EQ(polled[2].key, std::string({'\0', 'H'}));
    EXPECT_EQ(polled[3].key, "\r");
    EXPECT_EQ(polled[0].tick, 3);
    EXPECT_EQ(polled[3].tick, 7);
    // The keys of a tick are waiting at its first moment; polling them takes no time.
    EXPECT_LT(polled[0].at, 3 * T + MILLISECOND);
    EXPECT_EQ(polled[1].at, polled[0].at);
    EXPECT_EQ(polled[2].at, polled[0].at);
    EXPECT_LT(polled[3].at, 7 * T + MILLISECOND);
}

TEST_F(VirtualClock, AWaitOverAScriptTickTypesItsKeysAtTheBoundary) {
    platform.config.keys.entries = {entry(2, {character('x'), character('y')}),
                                    entry(4, {character('z')})};
    waitTicks(3);
    EXPECT_EQ(keysWaiting(), 2);
    waitTicks(1);
    EXPECT_EQ(keysWaiting(), 3);
    EXPECT_EQ(pollKey(), "x");
    EXPECT_EQ(pollKey(), "y");
    EXPECT_EQ(pollKey(), "z");
}

TEST_F(VirtualClock, TheBufferHolds15KeysAndDropsMoreUntilItHasRoom) {
    for (int i = 0; i < 20; ++i) typeKey(character(static_cast<char>('a' + i)));
    EXPECT_EQ(keysWaiting(), KEYBOARD_BUFFER_KEYS);
    EXPECT_EQ(KEYBOARD_BUFFER_KEYS, 15);
    EXPECT_EQ(pollKey(), "a");
    typeKey(character('Z'));
    typeKey(character('Y'));  // dropped: the buffer is full again
    std::string rest;
    while (keysWaiting() > 0) rest += pollKey();
    EXPECT_EQ(rest, "bcdefghijklmnoZ");
}

TEST_F(VirtualClock, AScriptEntryOfMoreThan15KeysFillsTheBuffer) {
    std::vector<TypedKey> keys;
    for (int i = 0; i < 17; ++i) keys.push_back(character(static_cast<char>('a' + i)));
    platform.config.keys.entries = {entry(1, keys)};
    waitTicks(1);
    EXPECT_EQ(keysWaiting(), 15);
}

TEST(UpperCaseKey, ConvertsCharactersAndKeepsExtendedKeys) {
    EXPECT_EQ(upperCaseKey("q"), "Q");
    EXPECT_EQ(upperCaseKey("Q"), "Q");
    EXPECT_EQ(upperCaseKey("1"), "1");
    EXPECT_EQ(upperCaseKey(""), "");
    EXPECT_EQ(upperCaseKey(std::string({'\0', 'K'})), std::string({'\0', 'K'}));
}

// ---- screenshots and the tick limit -------------------------------------------------------------

TEST_F(VirtualClock, AScreenshotIsWrittenWhenTheClockFirstReachesItsTick) {
    PlatformConfig config;
    config.screenshots = {{3, data.file("three.png")}, {1, data.file("one.png")}};
    start(config);
    waitTicks(1);
    EXPECT_TRUE(std::filesystem::exists(data.file("one.png")));
    waitTicks(1);
    EXPECT_FALSE(std::filesystem::exists(data.file("three.png")));
    visibleScreen().fill(9);  // drawn during tick 2, so on the screen when tick 3 begins
    waitTicks(1);
    IndexedPicture shot = readIndexedPng(data.file("three.png"));
    ASSERT_EQ(shot.pixels.size(), static_cast<size_t>(FRAME_BYTES));
    EXPECT_EQ(shot.pixels[0], 9);
    EXPECT_EQ(shot.pixels[FRAME_BYTES - 1], 9);
}

TEST_F(VirtualClock, TheTickLimitEndsTheRunWithStatus3AfterTheScreenshotOfThatTick) {
    PlatformConfig config;
    config.screenshots = {{5, data.file("last.png")}};
    config.maxTicks = 5;
    start(config);
    try {
        waitTicks(100);
        FAIL() << "the run went past its tick limit";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, EXIT_MAX_TICKS);
        EXPECT_TRUE(end.message.empty());
    }
    EXPECT_EQ(platform.virtualNow, 5 * T);
    EXPECT_TRUE(std::filesystem::exists(data.file("last.png")));
}

TEST_F(VirtualClock, AnUnwritableScreenshotIsAFailureNamingTheFile) {
    PlatformConfig config;
    config.screenshots = {{1, data.file("no-such-folder/shot.png")}};
    start(config);
    try {
        waitTicks(1);
        FAIL() << "the screenshot was not refused";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
        EXPECT_NE(end.message.find("no-such-folder/shot.png"), std::string::npos) << end.message;
    }
}

// ---- recording ----------------------------------------------------------------------------------

TEST_F(VirtualClock, RecordsEveryTypedKeyAtItsTickAfterTheSeed) {
    PlatformConfig config;
    config.seed = 77;
    config.recordFile = data.file("run.keys");
    config.keys.entries = {entry(2, {character('s'), extendedKey('M')})};
    start(config);
    typeRealKey(character('a'));  // before the game polled in tick 0: recorded at once
    EXPECT_EQ(keysWaiting(), 1);
    EXPECT_EQ(pollKey(), "a");
    waitTicks(1);
    EXPECT_EQ(pollKey(), "");
    // After the game polled in tick 1: in the buffer at once; the next poll is in tick 2.
    typeRealKey(character('b'));
    typeRealKey({KEY_ESC, 0});
    EXPECT_EQ(keysWaiting(), 2);
    waitTicks(1);
    // The script's keys of tick 2 come after them, in the buffer and in the record.
    EXPECT_EQ(pollKey(), "b");
    EXPECT_EQ(pollKey(), "\x1b");
    EXPECT_EQ(pollKey(), "s");
    stopPlatform();
    EXPECT_EQ(data.read("run.keys"), "seed 77\n0 a\n2 b\n2 Esc\n2 s\n2 Right\n");
}

// A screen that polls in a loop sees a key at its next poll, in the same tick: the key is recorded
// at that tick, where the replay gives it to the first poll of the tick, which the loop spends the
// same way.
TEST_F(VirtualClock, AKeyTypedBetweenPollsOfOneTickIsRecordedAtThatTick) {
    PlatformConfig config;
    config.recordFile = data.file("run.keys");
    start(config);
    waitTicks(3);
    EXPECT_EQ(pollKey(), "");
    typeRealKey(character('o'));
    EXPECT_EQ(lastPollTick(), 3);
    EXPECT_EQ(pollKey(), "o");
    EXPECT_EQ(lastPollTick(), 3);
    stopPlatform();
    EXPECT_EQ(data.read("run.keys"), "seed 0\n3 o\n");
}

// ---- the paced clock ---------------------------------------------------------------------------

// --clock real: the virtual clock's rules, each move waiting for the real time.
class PacedClock : public VirtualClock {
  protected:
    void SetUp() override {
        PlatformConfig config;
        config.clock = ClockKind::Real;
        start(config);
    }
};

TEST_F(PacedClock, MovesAsTheVirtualClockDoesButNeverAheadOfTheRealTime) {
    waitTicks(2);
    EXPECT_EQ(platform.virtualNow, 2 * T);
    EXPECT_GE(pacedRealTime(), platform.virtualNow);
    waitForRetrace();
    EXPECT_EQ(platform.virtualNow, (2 * T / P + 1) * P);
    EXPECT_GE(pacedRealTime(), platform.virtualNow);
    const ClockTime polledFrom = platform.virtualNow;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(platform.virtualNow, polledFrom + 20 * MILLISECOND);
    EXPECT_GE(pacedRealTime(), platform.virtualNow);
    typeKey(character('k'));
    EXPECT_EQ(pollKey(), "k");
    EXPECT_EQ(platform.virtualNow, polledFrom + 20 * MILLISECOND);
}

// A walk presents frame after frame with nothing else between: on the PC each waited for a
// refresh of its own; here the clock stands still, as the virtual clock does.
TEST_F(PacedClock, AFrameInARetraceAnEarlierFrameTookIsShownForARefreshLeftOutOfTheClock) {
    platform.virtualNow = 5 * P;  // in a retrace no frame took: the frame is shown at once
    waitForRetrace();
    EXPECT_EQ(platform.timeLeftOut, 0);
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) waitForRetrace();
    EXPECT_EQ(platform.virtualNow, 5 * P);
    EXPECT_GE(std::chrono::steady_clock::now() - before,
              std::chrono::nanoseconds(10 * P * 1000000000 / CLOCK_UNITS_PER_SECOND));
    EXPECT_GE(platform.timeLeftOut, 10 * P);
}

TEST_F(PacedClock, AClockFarBehindTheRealTimeLetsTheTimeGoRatherThanRace) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // a machine that stood
    waitTicks(1);
    EXPECT_EQ(platform.virtualNow, T);
    // It goes on a tick behind the real time: every tick after this one is paced again.
    EXPECT_GE(platform.timeLeftOut, 400 * MILLISECOND - 2 * T);
}

// Where wake-ups cost (the page), a wait inside a tick that would show nothing new sleeps with
// the next wait, or before the next key read, instead of by itself.
int sleepsBegun = 0;
const Backend QUIET_WAITS_PUT_OFF = {
    .name = "quiet",
    .description = "sleeps with its quiet waits put off",
    .headless = false,
    .open = [](const PlatformConfig&) {},
    .close = [] {},
    .pumpEvents = [] {},
    .showScreen = [] {},
    .sleep =
        [](ClockTime duration) {
            ++sleepsBegun;
            sleepThread(duration);
        },
    .idle = sleepThread,
    .setNote = [](std::string_view) {},
    .putsOffQuietWaits = true,
};

class QuietWaitsPutOff : public VirtualClock {
  protected:
    void SetUp() override {
        PlatformConfig config;
        config.clock = ClockKind::Real;
        config.video = &QUIET_WAITS_PUT_OFF;
        start(config);
        waitTicks(1);
        sleepsBegun = 0;
    }
};

TEST_F(QuietWaitsPutOff, AFramesRetraceWaitSleepsWithItsTicksWait) {
    for (int frame = 0; frame < 4; ++frame) {
        const int64_t tick = clockTick();
        waitForRetrace();
        // The clock is where the retrace is, ahead of the real time, until the tick's wait.
        EXPECT_EQ(platform.virtualNow % P, 0);
        visibleScreen()[0] = static_cast<uint8_t>(frame);  // the frame presented
        waitTicks(1);
        EXPECT_EQ(clockTick(), tick + 1);
        EXPECT_GE(pacedRealTime(), platform.virtualNow);
    }
    // One sleep a frame, the tick's (none at all where a busy machine was behind the real time).
    EXPECT_LE(sleepsBegun, 4);
}

TEST_F(QuietWaitsPutOff, AKeyReadAfterAWaitPutOffWaitsForItsTimeFirst) {
    waitTicks(5);  // tick 6 begins 12.9 ms before a retrace
    sleepsBegun = 0;
    waitForRetrace();
    const ClockTime retrace = platform.virtualNow;
    if (pacedRealTime() >= retrace) GTEST_SKIP() << "the machine was behind the real time";
    EXPECT_EQ(sleepsBegun, 0);
    EXPECT_EQ(pollKey(), "");
    EXPECT_GE(pacedRealTime(), retrace);
    EXPECT_EQ(sleepsBegun, 1);
}

TEST_F(QuietWaitsPutOff, AWaitAfterTheScreenWasWrittenSleepsAtOnce) {
    visibleScreen()[0] = 1;
    waitForRetrace();
    EXPECT_GE(pacedRealTime(), platform.virtualNow);
}

TEST(PauseClock, ThePacedRealTimeStandsStillWhilePausedAndGoesOnWhereItStood) {
    PlatformConfig config;
    config.clock = ClockKind::Real;
    startPlatform(config);
    pauseClock();
    const ClockTime stoodAt = pacedRealTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(pacedRealTime(), stoodAt);
    const auto stood = resumeClock();
    EXPECT_GE(stood, std::chrono::milliseconds(30));
    // The real time the pause lasted is all that the clock leaves out, now and later.
    EXPECT_EQ(platform.realTimePaused, stood);
    EXPECT_GE(pacedRealTime(), stoodAt);
    resetAllState();
}

}  // namespace
