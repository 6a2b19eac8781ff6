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
// file or network. The host defines the one table (machinehooks.cpp); the clock calls it in this
// order at every wait and poll: tickBegins when a new tick begins, then the window's look when one
// is due, then tickServiced.
struct ClockHooks {
    // A new tick begins: the keys a device typed are recorded, and an online session holds the
    // clock here until both sides' keys of the tick are in.
    void (*tickBegins)(int64_t tick);
    // There is a window to look at.
    bool (*hasWindow)();
    // The window handles its events and, when show, shows the screen.
    void (*lookAtWindow)(bool show);
    // The keys due at the current tick are typed, the screenshots and the digest due taken, and
    // the run stops at its tick limit.
    void (*tickServiced)();
    // One wait of at most this much real time, the first of a pacing showing what the game drew:
    // the backend's, which ends with the window's events where it can, or an online session's,
    // which services the network meanwhile.
    void (*waitRealTime)(ClockTime longest, bool first);
    // Frames taken back are being played again (an online session's rollback): the clock moves
    // as fast as they compute, paced by nothing.
    bool (*replaying)();
};
extern const ClockHooks CLOCK_HOOKS;
