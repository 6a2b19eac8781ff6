#pragma once
// The pacing of the clock by the real time (--clock real): the clock keeps the virtual clock's
// rules, and each of its moves waits until the real time, less the pauses and the time left out,
// has reached it. The machine's clock knows nothing of it: it calls these through CLOCK_HOOKS.
//
// Called by the clock's hooks (machinehooks.cpp), by the backends as they pause and show frames,
// and by an online session as it holds the clock.
#include <chrono>

#include "shell/platform/machine/clock.h"

// The real time that paces the clock: since the start, less the pauses and the time left out.
ClockTime pacedRealTime();
// Leaves this much real time out of the paced clock (a hold of an online session).
void leaveOutOfClock(ClockTime duration);
// The paced clock goes on from where the clock stands: the real time until now was not the
// game's (an online session's handshake).
void pacingFromNow();

// The whole PC stops (the window's pause): the paced real time, and with it the clock and the
// retrace, stand still until resumeClock, so the game cannot tell that it stood. The unpaced
// clock never moves by itself.
void pauseClock();
// Returns the real time the clock stood.
std::chrono::steady_clock::duration resumeClock();
// The real moment at which the paced clock may reach t, pauses and time left out so far counted.
std::chrono::steady_clock::time_point realTimeAt(ClockTime t);

// The clock's hooks of the pacing (CLOCK_HOOKS, where each is described): the window's look, now
// or when one is due; the wait of a move of the clock; the real time of a frame presented in a
// retrace an earlier frame took; the count of empty polls in a row.
void lookAtWindow(bool now);
bool paceTo(ClockTime t, ClockTime longUntil);
void paceFrame();
bool emptyPollInALoop();
void loopOfPollsEnds();
// Sleeps until the real time reaches a wait put off, if there is one (Backend::putsOffQuietWaits):
// before a key is read.
void sleepUntilWaitPutOff();
