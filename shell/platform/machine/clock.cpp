#include "shell/platform/machine/clock.h"

#include <algorithm>

#include "shell/platform/machine/state.h"

namespace {

enum class Look { Now, IfDue };

// serviceClock, looking at the window (its events and its picture) now, or when it is due.
void serviceClockLooking(Look look) {
    const int64_t tick = clockNow() / TICK_LENGTH;
    if (tick != machine.currentTick || !machine.started) enterTick(tick);
    CLOCK_HOOKS.look(look == Look::Now);
    CLOCK_HOOKS.tickServiced();
}

enum class Move { Wait, Poll, PollInALoop };

// Never jumps over a tick boundary without stopping at it: keys and screenshots are due there.
// Paced, each move waits until the real time has reached it; a loop of polls may wait on towards
// the next boundary.
void moveVirtualClock(ClockTime t, Move move) {
    while (machine.virtualNow < t) {
        const ClockTime nextBoundary = (machine.virtualNow / TICK_LENGTH + 1) * TICK_LENGTH;
        const ClockTime next = std::min(t, nextBoundary);
        const bool waited =
            CLOCK_HOOKS.paceTo(next, move == Move::PollInALoop ? nextBoundary : next);
        machine.virtualNow = next;
        // A wait that found the clock behind the real time shows what the game drew before it.
        serviceClockLooking(move == Move::Wait && !waited ? Look::Now : Look::IfDue);
    }
}

}  // namespace

ClockTime clockNow() {
    return machine.virtualNow;
}

int64_t clockTick() {
    serviceClock();
    return machine.currentTick;
}

double clockSeconds() {
    return static_cast<double>(clockTick()) * TICK_LENGTH / CLOCK_UNITS_PER_SECOND;
}

void enterTick(int64_t tick) {
    machine.currentTick = tick;
    machine.polledThisTick = false;
    machine.started = true;
    CLOCK_HOOKS.tickBegins(tick);
}

void serviceClock() {
    serviceClockLooking(Look::IfDue);
}

void serviceClockLookingNow() {
    serviceClockLooking(Look::Now);
}

void advanceClockTo(ClockTime t) {
    CLOCK_HOOKS.loopOfPollsEnds();
    moveVirtualClock(t, Move::Wait);
}

void idleAfterEmptyPoll() {
    const bool inALoop = CLOCK_HOOKS.emptyPollInALoop();
    moveVirtualClock(machine.virtualNow + MILLISECOND, inALoop ? Move::PollInALoop : Move::Poll);
}

void waitTicks(int n) {
    for (int i = 0; i < n; ++i) {
        int64_t start = clockTick();
        while (clockTick() == start) advanceClockTo((start + 1) * TICK_LENGTH);
    }
}
