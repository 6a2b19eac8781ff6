#include "shell/platform/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "shell/platform/digests.h"
#include "shell/platform/ending.h"
#include "shell/platform/online.h"
#include "shell/platform/state.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

ClockTime toClockUnits(SteadyClock::duration elapsed) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return static_cast<ClockTime>(static_cast<long double>(ns) * CLOCK_UNITS_PER_SECOND / 1e9L);
}

ClockTime realNow() {
    const SteadyClock::time_point now = platform.pausedSince.value_or(SteadyClock::now());
    return toClockUnits(now - platform.realStart - platform.realTimePaused);
}

// A real-clock wait of a backend that sleeps blind sleeps at most this long at a time, looking at
// the window in between; every wake-up costs, so fewer of them save processor time.
constexpr ClockTime REAL_WAIT_STEP = 8 * MILLISECOND;

// A loop of nothing but polls waits longer from its third empty poll on: until a key or the next
// tick comes where the window's events end a wait, else a whole wait step. A poll between two
// frames stays short, as the frame's wait follows it.
constexpr int EMPTY_POLLS_BEFORE_IDLE = 2;

// Real time until the clock reaches t, or until the next tick begins, whichever comes first: each
// tick's keys, screenshots and tick limit are handled as it begins. A backend whose waits do not
// end with the window's events sleeps at most a wait step.
ClockTime realWaitStep(ClockTime now, ClockTime t) {
    const ClockTime untilTick = std::min(t, (now / TICK_LENGTH + 1) * TICK_LENGTH) - now;
    return platform.video->wakesOnEvents ? untilTick : std::min(untilTick, REAL_WAIT_STEP);
}

// The virtual clock's rules: with --clock virtual, and in every online session, where both
// sides must compute exactly the same whatever their machines (paced by the real time there when
// the real clock was asked for).
bool onVirtualClock() {
    return platform.config.clock == ClockKind::Virtual || onlineSessionActive();
}

// Never jumps over a tick boundary without stopping at it: keys and screenshots are due there. A
// paced session's clock waits for the real time at each stop of a wait, and at each boundary a
// poll's millisecond reaches.
void moveVirtualClock(ClockTime t, bool wait) {
    while (platform.virtualNow < t) {
        const ClockTime nextBoundary = (platform.virtualNow / TICK_LENGTH + 1) * TICK_LENGTH;
        const ClockTime next = std::min(t, nextBoundary);
        if (wait || next == nextBoundary) onlinePaceTo(next);
        platform.virtualNow = next;
        serviceClock();
    }
}

// Marks a real-clock wait that goes on after its first look at the screen: the game draws nothing
// until the wait ends, so looking at the screen again would find it the same.
struct WaitAfterLook {
    WaitAfterLook() { platform.waitingAfterLook = true; }
    ~WaitAfterLook() { platform.waitingAfterLook = false; }
    WaitAfterLook(const WaitAfterLook&) = delete;
    WaitAfterLook& operator=(const WaitAfterLook&) = delete;
};

}  // namespace

void sleepThread(ClockTime duration) {
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(duration * 1000000000 / CLOCK_UNITS_PER_SECOND));
}

ClockTime clockNow() {
    return onVirtualClock() ? platform.virtualNow : realNow();
}

int64_t clockTick() {
    serviceClock();
    return platform.currentTick;
}

double clockSeconds() {
    return static_cast<double>(clockTick()) * TICK_LENGTH / CLOCK_UNITS_PER_SECOND;
}

void enterTick(int64_t tick) {
    platform.currentTick = tick;
    platform.polledThisTick = false;
    platform.started = true;
    recordUnrecordedKeys();
    // In an online session the clock is held here until both sides' keys of the tick are in.
    onlineEnterTick(tick);
}

void serviceClock() {
    const int64_t tick = clockNow() / TICK_LENGTH;
    if (tick != platform.currentTick || !platform.started) enterTick(tick);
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
    if (onVirtualClock()) {
        moveVirtualClock(t, true);
        return;
    }
    platform.emptyPollsInARow = 0;
    // This look, and the first sleep, show what the game drew; the window's own changes are drawn
    // as its events come.
    serviceClock();
    WaitAfterLook looked;
    bool first = true;
    for (ClockTime now = realNow(); now < t; now = realNow()) {
        if (first) {
            platform.video->sleep(realWaitStep(now, t));
        } else {
            platform.video->idle(realWaitStep(now, t));
        }
        first = false;
        serviceClock();
    }
}

void idleAfterEmptyPoll() {
    if (onVirtualClock()) {
        moveVirtualClock(platform.virtualNow + MILLISECOND, false);
    } else if (++platform.emptyPollsInARow > EMPTY_POLLS_BEFORE_IDLE) {
        const ClockTime now = realNow();
        platform.video->idle(realWaitStep(now, now + TICK_LENGTH));
    } else {
        platform.video->sleep(MILLISECOND);
    }
}

void pauseClock() {
    if (!platform.pausedSince) platform.pausedSince = SteadyClock::now();
}

SteadyClock::duration resumeClock() {
    if (!platform.pausedSince) return {};
    const SteadyClock::duration stood = SteadyClock::now() - *platform.pausedSince;
    platform.realTimePaused += stood;
    platform.pausedSince.reset();
    return stood;
}

SteadyClock::time_point realTimeAt(ClockTime t) {
    const auto ns =
        static_cast<int64_t>(static_cast<long double>(t) * 1e9L / CLOCK_UNITS_PER_SECOND);
    return platform.realStart + platform.realTimePaused + std::chrono::nanoseconds(ns);
}

void waitTicks(int n) {
    for (int i = 0; i < n; ++i) {
        int64_t start = clockTick();
        while (clockTick() == start) advanceClockTo((start + 1) * TICK_LENGTH);
    }
}
