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

// A wait of a backend that sleeps blind sleeps at most this long at a time, looking at the window
// in between; every wake-up costs, so fewer of them save processor time.
constexpr ClockTime REAL_WAIT_STEP = 8 * MILLISECOND;

// A loop of nothing but polls waits longer from its third empty poll on: until a key or the next
// tick comes where the window's events end a wait, else a whole wait step. A poll between two
// frames stays short, as the frame's wait follows it.
constexpr int EMPTY_POLLS_BEFORE_IDLE = 2;

// The paced clock falls behind the real time by at most this much (a machine that stood, a slow
// moment); beyond, it lets the time go rather than play a burst of frames.
constexpr ClockTime MOST_BEHIND = 2 * TICK_LENGTH;

// With --clock real the clock keeps the virtual clock's rules, paced by the real time.
bool paced() {
    return platform.config.clock == ClockKind::Real;
}

// Marks a wait that goes on after its first look at the screen: the game draws nothing until the
// wait ends, so looking at the screen again would find it the same.
struct WaitAfterLook {
    WaitAfterLook() { platform.waitingAfterLook = true; }
    ~WaitAfterLook() { platform.waitingAfterLook = false; }
    WaitAfterLook(const WaitAfterLook&) = delete;
    WaitAfterLook& operator=(const WaitAfterLook&) = delete;
};

// One wait of at most this much real time, the first of a pacing showing what the game drew: the
// backend's, which ends with the window's events where it can, or an online session's, which
// services the network meanwhile.
void waitRealTime(ClockTime longest, bool first) {
    if (onlineSessionActive()) {
        onlineWaitRealTime(longest, first);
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

// Waits until the paced real time reaches t, the window's events and the session's network looked
// after meanwhile. A screen that only polls waits on into the tick, until the window's events
// wake it or the real time reaches longUntil; the clock then catches up at once.
void paceTo(ClockTime t, ClockTime longUntil) {
    ClockTime now = pacedRealTime();
    if (now < t) {
        // This look shows what the game drew; the window's own changes are drawn as its events
        // come.
        serviceClock();
        WaitAfterLook looked;
        bool first = true;
        while (now < t) {
            waitRealTime((first ? std::max(t, longUntil) : t) - now, first);
            first = false;
            serviceClock();
            now = pacedRealTime();
        }
    }
    // Far behind: let the time go, to a tick behind, rather than race.
    if (now - t > MOST_BEHIND) leaveOutOfClock(now - t - TICK_LENGTH);
}

// Never jumps over a tick boundary without stopping at it: keys and screenshots are due there.
// Paced, each move waits until the real time has reached it; a loop of polls may wait on towards
// the next boundary.
void moveVirtualClock(ClockTime t, bool pollingLoop) {
    while (platform.virtualNow < t) {
        const ClockTime nextBoundary = (platform.virtualNow / TICK_LENGTH + 1) * TICK_LENGTH;
        const ClockTime next = std::min(t, nextBoundary);
        if (paced()) paceTo(next, pollingLoop ? nextBoundary : next);
        platform.virtualNow = next;
        serviceClock();
    }
}

}  // namespace

void sleepThread(ClockTime duration) {
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(duration * 1000000000 / CLOCK_UNITS_PER_SECOND));
}

ClockTime clockNow() {
    return platform.virtualNow;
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
    platform.emptyPollsInARow = 0;
    moveVirtualClock(t, false);
}

void idleAfterEmptyPoll() {
    const bool pollingLoop = ++platform.emptyPollsInARow > EMPTY_POLLS_BEFORE_IDLE;
    moveVirtualClock(platform.virtualNow + MILLISECOND, pollingLoop);
}

void paceFrame() {
    if (!paced()) return;
    const ClockTime start = pacedRealTime();
    paceTo(start + REFRESH_PERIOD, start + REFRESH_PERIOD);
    leaveOutOfClock(pacedRealTime() - start);
}

ClockTime pacedRealTime() {
    const SteadyClock::time_point now = platform.pausedSince.value_or(SteadyClock::now());
    return toClockUnits(now - platform.realStart - platform.realTimePaused) - platform.timeLeftOut;
}

void leaveOutOfClock(ClockTime duration) {
    platform.timeLeftOut += duration;
}

void pacingFromNow() {
    leaveOutOfClock(pacedRealTime() - platform.virtualNow);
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
    const auto ns = static_cast<int64_t>(static_cast<long double>(t + platform.timeLeftOut) * 1e9L /
                                         CLOCK_UNITS_PER_SECOND);
    return platform.realStart + platform.realTimePaused + std::chrono::nanoseconds(ns);
}

void waitTicks(int n) {
    for (int i = 0; i < n; ++i) {
        int64_t start = clockTick();
        while (clockTick() == start) advanceClockTo((start + 1) * TICK_LENGTH);
    }
}
