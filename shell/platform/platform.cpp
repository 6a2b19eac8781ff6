#include "shell/platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "shell/platform/digests.h"
#include "shell/platform/ending.h"
#include "shell/platform/files.h"
#include "shell/platform/png.h"
#include "shell/platform/random.h"
#include "shell/platform/state.h"

PlatformState platform;

void resetPlatform() {
    stopPlatform();
    platform = PlatformState{};
}

// ---- ending ---------------------------------------------------------------------------------

void endProgramWithStatus(int status, const std::string& message) {
    throw ProgramEnd{status, message};
}

void endProgram() {
    endProgramWithStatus(EXIT_NORMAL);
}

void failProgram(const std::string& message) {
    endProgramWithStatus(EXIT_FAILURE_RUN, message);
}

// ---- clock ----------------------------------------------------------------------------------

namespace {

ClockTime realNow() {
    auto elapsed = std::chrono::steady_clock::now() - platform.realStart;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return static_cast<ClockTime>(static_cast<long double>(ns) * CLOCK_UNITS_PER_SECOND / 1e9L);
}

void writeRecordedKey(int64_t tick, TypedKey key) {
    if (!platform.record.is_open()) return;
    platform.record << tick << ' ' << keyScriptName(key) << '\n';
    platform.record.flush();
    if (!platform.record)
        failProgram("cannot write record file " + platform.config.recordFile.string());
}

void deliverKey(TypedKey key) {
    writeRecordedKey(platform.currentTick, key);
    if (static_cast<int>(platform.keyBuffer.size()) < KEYBOARD_BUFFER_KEYS) {
        platform.keyBuffer.push_back(key);
    }
}

void takeDueScreenshots() {
    auto& shots = platform.config.screenshots;
    while (platform.nextScreenshot < shots.size() &&
           shots[platform.nextScreenshot].tick <= platform.currentTick) {
        const auto& file = shots[platform.nextScreenshot].file;
        std::string error;
        if (!writeIndexedPng(file, platform.screen, platform.palette, error)) {
            failProgram("cannot write screenshot " + file.string() + ": " + error);
        }
        ++platform.nextScreenshot;
    }
}

void typeDueKeys() {
    while (!platform.pendingKeys.empty() &&
           platform.pendingKeys.front().dueTick <= platform.currentTick) {
        deliverKey(platform.pendingKeys.front().key);
        platform.pendingKeys.pop_front();
    }
    const auto& entries = platform.config.keys.entries;
    while (platform.nextScriptEntry < entries.size() &&
           entries[platform.nextScriptEntry].tick <= platform.currentTick) {
        for (TypedKey key : entries[platform.nextScriptEntry].keys) deliverKey(key);
        ++platform.nextScriptEntry;
    }
}

// A real-clock wait sleeps at most this long at a time, looking at the window in between (its
// events are asked for every 16 ms); every wake-up costs, so fewer of them save processor time.
constexpr ClockTime REAL_WAIT_STEP = 8 * MILLISECOND;

// A loop of nothing but polls sleeps a whole wait step from its third empty poll on: keys come in
// with the window's events, every 16 ms, so this adds no delay a player could see and saves most
// of the wake-ups. A poll between two frames stays short, as the frame's wait follows it.
constexpr int EMPTY_POLLS_BEFORE_IDLE = 2;

// Marks a real-clock wait that goes on after its first sleep, which showed the screen: the game
// draws nothing until the wait ends, so looking at the screen again would find it the same.
struct WaitAfterLook {
    WaitAfterLook() { platform.waitingAfterLook = true; }
    ~WaitAfterLook() { platform.waitingAfterLook = false; }
    WaitAfterLook(const WaitAfterLook&) = delete;
    WaitAfterLook& operator=(const WaitAfterLook&) = delete;
};

}  // namespace

ClockTime clockNow() {
    return platform.config.clock == ClockKind::Virtual ? platform.virtualNow : realNow();
}

int64_t clockTick() {
    serviceClock();
    return platform.currentTick;
}

double clockSeconds() {
    return static_cast<double>(clockTick()) * TICK_LENGTH / CLOCK_UNITS_PER_SECOND;
}

void serviceClock() {
    int64_t tick = clockNow() / TICK_LENGTH;
    if (tick != platform.currentTick || !platform.started) {
        platform.currentTick = tick;
        platform.polledThisTick = false;
        platform.started = true;
    }
    if (platform.video) {
        platform.video->pumpEvents();
        if (!platform.waitingAfterLook) platform.video->showScreen();
    }
    typeDueKeys();
    takeDueScreenshots();
    writeTickDigest(platform.currentTick);
    if (platform.config.maxTicks >= 0 && platform.currentTick >= platform.config.maxTicks) {
        endProgramWithStatus(EXIT_MAX_TICKS);
    }
}

void advanceClockTo(ClockTime t) {
    if (platform.config.clock == ClockKind::Virtual) {
        // Never jump over a tick boundary without stopping at it: keys and screenshots are due
        // there.
        while (platform.virtualNow < t) {
            ClockTime nextBoundary = (platform.virtualNow / TICK_LENGTH + 1) * TICK_LENGTH;
            platform.virtualNow = std::min(t, nextBoundary);
            serviceClock();
        }
        return;
    }
    platform.emptyPollsInARow = 0;
    serviceClock();
    ClockTime now = realNow();
    if (now >= t) return;
    // The first sleep shows what the game drew; the window's own changes are drawn as its events
    // come.
    platform.video->sleep(std::min<ClockTime>(t - now, REAL_WAIT_STEP));
    WaitAfterLook looked;
    for (;;) {
        serviceClock();
        now = realNow();
        if (now >= t) return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(
            std::min<ClockTime>(t - now, REAL_WAIT_STEP) * 1000000000 / CLOCK_UNITS_PER_SECOND));
    }
}

void waitTicks(int n) {
    for (int i = 0; i < n; ++i) {
        int64_t start = clockTick();
        while (clockTick() == start) advanceClockTo((start + 1) * TICK_LENGTH);
    }
}

// ---- display --------------------------------------------------------------------------------

FrameBuffer& visibleScreen() {
    return platform.screen;
}

const Palette& currentPalette() {
    return platform.palette;
}

void enterGraphicsMode() {
    platform.screen.fill(0);
    platform.palette = defaultVgaPalette();
}

void clearScreen() {
    platform.screen.fill(0);
}

void setPaletteEntry(int index, int red, int green, int blue) {
    if (index < 0 || index > 255) return;
    platform.palette[index] =
        PaletteColour{static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                      static_cast<uint8_t>(blue & 63)};
}

Palette defaultVgaPalette() {
    Palette p{};
    // The sixteen text colours.
    static constexpr uint8_t TEXT_COLOURS[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i)
        p[i] = {TEXT_COLOURS[i][0], TEXT_COLOURS[i][1], TEXT_COLOURS[i][2]};
    static constexpr uint8_t GREYS[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                          28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) p[16 + i] = {GREYS[i], GREYS[i], GREYS[i]};
    // Nine runs of 24 hues going round the colour wheel from blue; each run is given by the five
    // levels it steps through, from its low to its high level.
    static constexpr uint8_t LEVELS[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    for (int run = 0; run < 9; ++run) {
        for (int hue = 0; hue < 24; ++hue) {
            int side = hue / 4, step = hue % 4;
            int rising = step, falling = 4 - step;
            int r = 0, g = 0, b = 0;
            switch (side) {
                case 0:
                    r = rising, g = 0, b = 4;
                    break;  // blue to magenta
                case 1:
                    r = 4, g = 0, b = falling;
                    break;  // magenta to red
                case 2:
                    r = 4, g = rising, b = 0;
                    break;  // red to yellow
                case 3:
                    r = falling, g = 4, b = 0;
                    break;  // yellow to green
                case 4:
                    r = 0, g = 4, b = rising;
                    break;  // green to cyan
                default:
                    r = 0, g = falling, b = 4;
                    break;  // cyan to blue
            }
            p[32 + run * 24 + hue] = {LEVELS[run][r], LEVELS[run][g], LEVELS[run][b]};
        }
    }
    return p;  // 248..255 stay black
}

bool retraceBit() {
    serviceClock();
    return clockNow() % REFRESH_PERIOD < RETRACE_LENGTH;
}

void waitForRetrace() {
    platform.emptyPollsInARow = 0;
    if (retraceBit()) return;
    ClockTime now = clockNow();
    advanceClockTo((now / REFRESH_PERIOD + 1) * REFRESH_PERIOD);
    // The real clock may overshoot a 64-microsecond window while asleep; it saw the retrace start.
}

// ---- keyboard -------------------------------------------------------------------------------

std::string pollKey() {
    serviceClock();
    platform.polledThisTick = true;
    platform.lastPollTick = platform.currentTick;
    if (platform.keyBuffer.empty()) {
        if (platform.config.clock == ClockKind::Virtual) {
            advanceClockTo(platform.virtualNow + MILLISECOND);
        } else if (++platform.emptyPollsInARow > EMPTY_POLLS_BEFORE_IDLE) {
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(REAL_WAIT_STEP * 1000000000 / CLOCK_UNITS_PER_SECOND));
        } else {
            platform.video->sleep(MILLISECOND);
        }
        return "";
    }
    platform.emptyPollsInARow = 0;
    TypedKey key = platform.keyBuffer.front();
    platform.keyBuffer.pop_front();
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scanCode)};
}

int64_t lastPollTick() {
    return platform.lastPollTick;
}

void typeKey(TypedKey key) {
    deliverKey(key);
}

void typeRealKey(TypedKey key) {
    if (platform.polledThisTick || !platform.pendingKeys.empty()) {
        platform.pendingKeys.push_back(PendingKey{key, platform.currentTick + 1});
    } else {
        deliverKey(key);
    }
}

int keysWaiting() {
    return static_cast<int>(platform.keyBuffer.size());
}

std::string upperCaseKey(std::string key) {
    // The zero byte of an extended key stays; its scan-code letter is upper case already.
    if (key.size() == 1)
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return key;
}

// ---- random ---------------------------------------------------------------------------------

void seedRandom(uint64_t seed) {
    platform.randomState = seed;
    platform.randomDraws = 0;
}

double randomUnit() {
    platform.randomState += 0x9E3779B97F4A7C15ull;
    uint64_t z = platform.randomState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    ++platform.randomDraws;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

uint64_t randomDrawCount() {
    return platform.randomDraws;
}

int16_t randomBelow(int n) {
    return static_cast<int16_t>(std::floor(static_cast<double>(n) * randomUnit()));
}

// ---- start and stop -------------------------------------------------------------------------

void startPlatform(const PlatformConfig& config) {
    resetPlatform();
    platform.config = config;
    std::stable_sort(platform.config.screenshots.begin(), platform.config.screenshots.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    setDataFolder(config.dataFolder);
    setRomFont(config.font);
    platform.palette = defaultVgaPalette();
    if (!config.recordFile.empty()) {
        platform.record.open(config.recordFile, std::ios::out | std::ios::trunc);
        if (!platform.record) {
            failProgram("cannot write record file " + config.recordFile.string() + ": " +
                        std::strerror(errno));
        }
        platform.record << "seed " << config.seed << '\n';
        platform.record.flush();
        if (!platform.record) failProgram("cannot write record file " + config.recordFile.string());
    }
    if (!config.digestsFile.empty()) {
        std::string error;
        if (!openDigests(config.digestsFile, error)) {
            failProgram("cannot write digests " + config.digestsFile.string() + ": " + error);
        }
    }
    platform.video =
        config.video == VideoKind::Sdl ? makeSdlVideo(config.squarePixels) : makeHeadlessVideo();
    platform.realStart = std::chrono::steady_clock::now();
    seedRandom(config.seed);
}

void stopPlatform() {
    closeDigests();
    platform.video.reset();
    if (platform.record.is_open()) platform.record.close();
}
