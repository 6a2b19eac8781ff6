// The host's side of the clock (CLOCK_HOOKS): what the clock's moments do to the window, the key
// script and the record, the screenshots and digests, the tick limit and an online session.
#include <algorithm>
#include <chrono>
#include <thread>

#include "shell/platform/backend.h"
#include "shell/platform/clock.h"
#include "shell/platform/digests.h"
#include "shell/platform/ending.h"
#include "shell/platform/online.h"
#include "shell/platform/state.h"

namespace {

// A wait of a backend that sleeps blind sleeps at most this long at a time, looking at the window
// in between; every wake-up costs, so fewer of them save processor time.
constexpr ClockTime REAL_WAIT_STEP = 8 * MILLISECOND;

void tickBegins(int64_t tick) {
    recordUnrecordedKeys();
    // In an online session the clock is held here until both sides' keys of the tick are in.
    onlineEnterTick(tick);
}

bool hasWindow() {
    return platform.video != nullptr;
}

void lookAtWindow(bool show) {
    platform.video->pumpEvents();
    if (show) platform.video->showScreen();
}

void tickServiced() {
    typeDueKeys();
    takeDueScreenshots();
    writeTickDigest(platform.currentTick);
    if (platform.config.maxTicks >= 0 && platform.currentTick >= platform.config.maxTicks) {
        endProgramWithStatus(EXIT_MAX_TICKS);
    }
}

void waitRealTime(ClockTime longest, bool first) {
    if (onlineSessionActive()) {
        onlineWaitRealTime(longest, first);
        return;
    }
    if (!platform.video) {
        sleepThread(std::min(longest, REAL_WAIT_STEP));
        return;
    }
    const ClockTime step =
        platform.video->wakesOnEvents ? longest : std::min(longest, REAL_WAIT_STEP);
    if (first) {
        platform.video->sleep(step);
    } else {
        platform.video->idle(step);
    }
}

}  // namespace

const ClockHooks CLOCK_HOOKS{
    .tickBegins = tickBegins,
    .hasWindow = hasWindow,
    .lookAtWindow = lookAtWindow,
    .tickServiced = tickServiced,
    .waitRealTime = waitRealTime,
};

void sleepThread(ClockTime duration) {
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(duration * 1000000000 / CLOCK_UNITS_PER_SECOND));
}
