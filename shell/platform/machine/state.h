#pragma once
// The simulated PC's own record, and what its services do for one another. Only the machine's
// files, the host around it and tests look inside it; the host's record around it is
// host/state.h's.
//
// Read and written by the platform's implementation files and tests only, never by the game.
#include <cstdint>
#include <deque>

#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/keyboard.h"

// The simulated PC, and nothing around it: the clock as the game sees it, the keyboard buffer, the
// screen and its palette, the random generator, the text cursor. A snapshot of it and of the
// game's records is the whole state of a running game: a session's rollback puts it back and
// plays forward again, so nothing here may reach outside the machine. (The ROM's font is the
// machine's too, but no frame changes it: font.cpp keeps it, outside every snapshot.)
struct MachineState {
    FrameBuffer screen{};
    Palette palette{};

    ClockTime virtualNow = 0;
    // The refresh period whose retrace the last presented frame took; -1 before the first.
    int64_t retraceTaken = -1;
    int64_t currentTick = 0;
    bool polledThisTick = false;
    int64_t lastPollTick = 0;
    // The clock has entered its first tick.
    bool started = false;

    std::deque<TypedKey> keyBuffer;

    uint64_t randomState = 0;
    uint64_t randomDraws = 0;

    int cursorRow = 1;
    int cursorColumn = 1;
};

// The one machine: the base of the host's record around it (host/state.h), defined with it in
// host/platform.cpp.
extern MachineState& machine;

// What the services do for one another (clock.cpp, keyboard.cpp, display.cpp), and the host with
// them.

// Runs at every wait and every poll: follows the clock to its current tick and calls the host's
// moments of it (CLOCK_HOOKS): the keys due, the screenshots and digests, the tick limit, the
// window's events and picture when a look is due.
void serviceClock();
// serviceClock with the window looked at now, whether or not a look is due: a paced wait's look.
void serviceClockLookingNow();
// The one place where the clock moves on to a new tick (and where the first tick begins). A
// lockstep adapter would hold the clock here until both sides' keys for the tick are in.
void enterTick(int64_t tick);
// Moves the clock to time t, stopping at every tick boundary; paced, each move waits until the
// real time has reached it (CLOCK_HOOKS.paceTo).
void advanceClockTo(ClockTime t);
// The moment an empty pollKey idles: a millisecond of the clock. A screen that only polls (from
// the third empty poll in a row: it waits for a key) may be paced on until a key or the next tick
// comes, and its polls then catch up with the real time at once.
void idleAfterEmptyPoll();
// Puts a key into the buffer unrecorded; dropped when the buffer already holds 15 keys. The
// host's way in for a device's key whose record waits for the next poll (typeRealKey); every
// other key comes through typeKey.
void putKeyInBuffer(TypedKey key);
