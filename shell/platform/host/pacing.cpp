#include "shell/platform/host/pacing.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "shell/platform/host/backend.h"
#include "shell/platform/host/state.h"
#include "shell/platform/online/online.h"
#include "shell/platform/online/rollback.h"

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

// A wait of a backend that sleeps blind sleeps at most this long at a time, looking at the window
// in between; every wake-up costs, so fewer of them save processor time.
constexpr ClockTime REAL_WAIT_STEP = 8 * MILLISECOND;

// With --clock real the clock keeps the virtual clock's rules, paced by the real time. Frames
// taken back and played again (an online session's rollback) move as fast as they compute.
bool paced() {
    return platform.config.clock == ClockKind::Real && !replayingFrames();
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

// Every look of the virtual clock, which moves only as fast as the game computes; of the paced
// clock those of its waits, and the others when a look is due.
bool lookDue(bool now) {
    const SteadyClock::time_point realNow = SteadyClock::now();
    if (!now && paced() && realNow - platform.lastLook < LOOK_EVERY) return false;
    platform.lastLook = realNow;
    return true;
}

// Frames played again after a rollback are not the present: the window waits for it.
bool hasWindow() {
    return platform.video != nullptr && !replayingFrames();
}

// One wait of at most this much real time, the first of a pacing showing what the game drew: the
// backend's, which ends with the window's events where it can, or an online session's, which
// services the network meanwhile.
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

// Waits until the paced real time reaches t, the window's events and the session's network looked
// after meanwhile. A screen that only polls waits on into the tick, until the window's events
// wake it or the real time reaches longUntil; the clock then catches up at once. True when it
// waited.
bool paceRealTimeTo(ClockTime t, ClockTime longUntil) {
    ClockTime now = pacedRealTime();
    const bool waits = now < t;
    // This wait's sleep includes the one put off, whose picture shows no earlier than it would
    // have.
    if (const auto putOff = std::exchange(platform.waitPutOff, std::nullopt); putOff && waits) {
        platform.showNotBefore = realTimeAt(*putOff);
    }
    if (waits) {
        // This look shows what the game drew; the window's own changes are drawn as its events
        // come.
        serviceClockLookingNow();
        platform.writtenSinceShown = false;
        WaitAfterLook looked;
        bool first = true;
        while (now < t) {
            waitRealTime((first ? std::max(t, longUntil) : t) - now, first);
            first = false;
            serviceClockLookingNow();
            now = pacedRealTime();
        }
    }
    // Far behind: let the time go, to a tick behind, rather than race.
    if (now - t > MOST_BEHIND) leaveOutOfClock(now - t - TICK_LENGTH);
    return waits;
}

// A wait inside a tick, after which the screen would show nothing it does not show now, needn't
// sleep by itself where wake-ups cost: the game reads no real time, so the clock moves on at once,
// and the real time catches up with it at the next wait or before the next key read. The waits of
// an online session keep their times; a screen that only polls keeps its long waits.
bool putOffQuietWait(ClockTime t, ClockTime longUntil) {
    if (!platform.video || !platform.video->putsOffQuietWaits || onlineSessionOpen()) return false;
    if (platform.writtenSinceShown || longUntil != t || t % TICK_LENGTH == 0) return false;
    if (pacedRealTime() >= t) return false;
    platform.waitPutOff = t;
    return true;
}

}  // namespace

void sleepUntilWaitPutOff() {
    if (!platform.waitPutOff || !paced()) return;
    const ClockTime t = *platform.waitPutOff;
    paceRealTimeTo(t, t);
}

void lookAtWindow(bool now) {
    if (!hasWindow() || !lookDue(now)) return;
    // A paced wait has shown the screen at its first look already.
    const bool show = !platform.waitingAfterLook;
    platform.video->pumpEvents();
    if (show) platform.video->showScreen();
}

bool paceTo(ClockTime t, ClockTime longUntil) {
    if (!paced()) return false;
    return putOffQuietWait(t, longUntil) || paceRealTimeTo(t, longUntil);
}

void paceFrame() {
    if (!paced()) return;
    sleepUntilWaitPutOff();
    const ClockTime start = pacedRealTime();
    paceRealTimeTo(start + REFRESH_PERIOD, start + REFRESH_PERIOD);
    leaveOutOfClock(pacedRealTime() - start);
}

bool emptyPollInALoop() {
    return ++platform.emptyPollsInARow > EMPTY_POLLS_BEFORE_IDLE;
}

void loopOfPollsEnds() {
    platform.emptyPollsInARow = 0;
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
