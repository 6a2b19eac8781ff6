#include "shell/platform/machine/clock.h"

#include <algorithm>
#include <chrono>

#include "shell/platform/machine/state.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

ClockTime toClockUnits(SteadyClock::duration elapsed) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return static_cast<ClockTime>(static_cast<long double>(ns) * CLOCK_UNITS_PER_SECOND / 1e9L);
}

// A loop of nothing but polls waits longer from its third empty poll on: until a key or the next
// tick comes where the window's events end a wait, else a whole wait step. A poll between two
// frames stays short, as the frame's wait follows it.
constexpr int EMPTY_POLLS_BEFORE_IDLE = 2;

// The paced clock falls behind the real time by at most this much (a machine that stood, a slow
// moment); beyond, it lets the time go rather than play a burst of frames.
constexpr ClockTime MOST_BEHIND = 2 * TICK_LENGTH;

// With --clock real the clock keeps the virtual clock's rules, paced by the real time.
bool paced() {
    return platform.config.clock == ClockKind::Real && !CLOCK_HOOKS.replaying();
}

// Marks a wait that goes on after its first look at the screen: the game draws nothing until the
// wait ends, so looking at the screen again would find it the same.
struct WaitAfterLook {
    WaitAfterLook() { platform.waitingAfterLook = true; }
    ~WaitAfterLook() { platform.waitingAfterLook = false; }
    WaitAfterLook(const WaitAfterLook&) = delete;
    WaitAfterLook& operator=(const WaitAfterLook&) = delete;
};

// How often the paced clock looks at the window (its events, its picture) between its waits. A
// screen that only polls catches up with the real time a tick's polls at a time, within a tenth
// of a millisecond, after its wait; each look compares the whole picture.
constexpr auto LOOK_EVERY = std::chrono::microseconds(250);

enum class Look { Now, IfDue };

void serviceClockLooking(Look look);

// Every look of the virtual clock, which moves only as fast as the game computes; of the paced
// clock those of its waits, and the others when a look is due.
bool lookDue(Look look) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (look == Look::IfDue && paced() && now - platform.lastLook < LOOK_EVERY) return false;
    platform.lastLook = now;
    return true;
}

// Waits until the paced real time reaches t, the window's events and the session's network looked
// after meanwhile. A screen that only polls waits on into the tick, until the window's events
// wake it or the real time reaches longUntil; the clock then catches up at once. True when it
// waited.
bool paceTo(ClockTime t, ClockTime longUntil) {
    ClockTime now = pacedRealTime();
    const bool waits = now < t;
    if (waits) {
        // This look shows what the game drew; the window's own changes are drawn as its events
        // come.
        serviceClockLooking(Look::Now);
        WaitAfterLook looked;
        bool first = true;
        while (now < t) {
            CLOCK_HOOKS.waitRealTime((first ? std::max(t, longUntil) : t) - now, first);
            first = false;
            serviceClockLooking(Look::Now);
            now = pacedRealTime();
        }
    }
    // Far behind: let the time go, to a tick behind, rather than race.
    if (now - t > MOST_BEHIND) leaveOutOfClock(now - t - TICK_LENGTH);
    return waits;
}

enum class Move { Wait, Poll, PollInALoop };

// Never jumps over a tick boundary without stopping at it: keys and screenshots are due there.
// Paced, each move waits until the real time has reached it; a loop of polls may wait on towards
// the next boundary.
void moveVirtualClock(ClockTime t, Move move) {
    while (platform.virtualNow < t) {
        const ClockTime nextBoundary = (platform.virtualNow / TICK_LENGTH + 1) * TICK_LENGTH;
        const ClockTime next = std::min(t, nextBoundary);
        const bool waited =
            paced() && paceTo(next, move == Move::PollInALoop ? nextBoundary : next);
        platform.virtualNow = next;
        // A wait that found the clock behind the real time shows what the game drew before it.
        serviceClockLooking(move == Move::Wait && !waited ? Look::Now : Look::IfDue);
    }
}

}  // namespace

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
    CLOCK_HOOKS.tickBegins(tick);
}

void serviceClock() {
    serviceClockLooking(Look::IfDue);
}

namespace {

// serviceClock, looking at the window (its events and its picture) now, or when it is due.
void serviceClockLooking(Look look) {
    const int64_t tick = clockNow() / TICK_LENGTH;
    if (tick != platform.currentTick || !platform.started) enterTick(tick);
    if (CLOCK_HOOKS.hasWindow() && lookDue(look)) {
        CLOCK_HOOKS.lookAtWindow(!platform.waitingAfterLook);
    }
    CLOCK_HOOKS.tickServiced();
}

}  // namespace

void advanceClockTo(ClockTime t) {
    platform.emptyPollsInARow = 0;
    moveVirtualClock(t, Move::Wait);
}

void idleAfterEmptyPoll() {
    const bool inALoop = ++platform.emptyPollsInARow > EMPTY_POLLS_BEFORE_IDLE;
    moveVirtualClock(platform.virtualNow + MILLISECOND, inALoop ? Move::PollInALoop : Move::Poll);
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
