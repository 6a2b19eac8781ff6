#pragma once
// The timer: a clock that changes 18.2 times a second, counted in ticks since the program started.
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
