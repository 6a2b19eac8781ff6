#pragma once
// The timer: a clock that changes 18.2 times a second, counted in ticks since the program started.
//
// Called by the game's waits and frame loops (waitTicks, clockTick, clockSeconds) and by the
// keyboard and the display as they poll and wait for the retrace; it calls the host back at every
// tick through CLOCK_HOOKS.
#include <cstdint>

// Time is counted in units of 1/1193182000 s, so that ticks (65536 periods of the 1193182 Hz timer)
// and milliseconds are both whole numbers of units.
using ClockTime = int64_t;
constexpr ClockTime CLOCK_UNITS_PER_SECOND = 1193182000;
constexpr ClockTime TICK_LENGTH = ClockTime{65536} * 1000;
constexpr ClockTime MILLISECOND = 1193182;
constexpr ClockTime REFRESH_PERIOD = 17024541;  // the display refreshes at 70.086 Hz
constexpr ClockTime RETRACE_LENGTH = 76364;     // about 64 microseconds of retrace per refresh

ClockTime clockNow();
int64_t clockTick();
// Seconds since the program started; changes at every tick boundary.
double clockSeconds();

// n times: remember the clock and wait until it changes. The first wait ends at the next tick,
// so n ticks last between n - 1 and n tick periods.
void waitTicks(int n);

// What the host does for the clock at its moments, so that the clock itself reaches no window,
// file, network or real time. The host defines the one table (machinehooks.cpp); the clock calls
// it in this order at every wait and poll: tickBegins when a new tick begins, then look, then
// tickServiced.
struct ClockHooks {
    // A new tick begins: the keys a device typed are recorded, and an online session holds the
    // clock here until both sides' keys of the tick are in.
    void (*tickBegins)(int64_t tick);
    // The window, if there is one to look at, handles its events and shows the screen (unless a
    // paced wait has shown it already): now, or only when a look is due.
    void (*look)(bool now);
    // The keys due at the current tick are typed, the screenshots and the digest due taken, and
    // the run stops at its tick limit.
    void (*tickServiced)();
    // The clock moves to t: paced (--clock real, and no frames being played again), this waits
    // until the real time reaches t, the window and an online session looked after meanwhile;
    // a screen that only polls may wait on until longUntil. True when it waited.
    bool (*paceTo)(ClockTime t, ClockTime longUntil);
    // A frame presented in a retrace that an earlier frame took already: paced, it is shown for a
    // refresh of real time, left out of the clock.
    void (*paceFrame)();
    // A poll found the buffer empty: true from the third such poll in a row, a screen that only
    // polls and so waits for a key.
    bool (*emptyPollInALoop)();
    // The game waits or read a key: the polls that come next are no loop of empty polls.
    void (*loopOfPollsEnds)();
};
extern const ClockHooks CLOCK_HOOKS;
