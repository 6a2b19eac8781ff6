#pragma once
// The platform's own state, one record for the whole run. Only the platform's implementation files
// and tests look inside it.
//
// Read and written by the platform's implementation files and tests only, never by the game.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/platform/host/backend.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/gamepad.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/font.h"
#include "shell/platform/machine/keyboard.h"

// The --digests output, written at every tick.
struct DigestsFile {
    OutputFile output;
    int64_t lastTick = -1;
};

// A folder's names by their canonical form, kept while the folder stays unchanged (the same
// folder, changed at the same moment): a run loads dozens of sheets from it.
struct DataFolderIndex {
    bool valid = false;
    std::filesystem::path folder;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t changed[4] = {};  // the folder's modification and status change times, s and ns
    // (canonical form, name) of every entry, in that order.
    std::vector<std::pair<std::string, std::string>> names;
    uint64_t listings = 0;  // how often the folder was listed
};

// The simulated PC, and nothing around it: the clock as the game sees it, the keyboard buffer, the
// screen and its palette, the random generator, the text cursor. A snapshot of it and of the
// game's records is the whole state of a running game: a session's rollback puts it back and
// plays forward again, so nothing here may reach outside the machine.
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
    // What the game is doing, as the keys it reads tell it: what the pads type.
    PadScreenWatch padWatch;

    uint64_t randomState = 0;
    uint64_t randomDraws = 0;

    int cursorRow = 1;
    int cursorColumn = 1;
};

// The host around the machine: its configuration, the pacing of the clock by the real time, the
// files, the outputs and the backend.
struct PlatformState : MachineState {
    PlatformConfig config;

    // Set where the screen or the palette may have been written (visibleScreen, the palette's
    // setters), cleared by a backend that shows them only when they changed (the page). The
    // host's, not the machine's: frames played again after a rollback leave them set.
    bool screenWritten = true;
    bool paletteWritten = true;

    // The real time that paces the clock (--clock real): since the start, less the time it stood
    // during pauses (and since when it stands), less the time left out of the clock (a frame shown
    // in a retrace an earlier frame took, an online session's holds, a machine far behind).
    std::chrono::steady_clock::time_point realStart{};
    std::chrono::steady_clock::duration realTimePaused{};
    std::optional<std::chrono::steady_clock::time_point> pausedSince;
    ClockTime timeLeftOut = 0;

    // A device's keys in the buffer since the game last polled in this tick, in order, to be
    // recorded at the tick of the next poll (typeRealKey).
    std::vector<TypedKey> unrecordedKeys;
    size_t nextScriptEntry = 0;
    // The next entry of the script typed as a player types (--type-keys).
    size_t nextTypedEntry = 0;
    size_t nextScreenshot = 0;

    std::filesystem::path sheetFolder = ".";
    std::filesystem::path dataFolder = ".";
    DataFolderIndex sheetIndex;
    DataFolderIndex dataIndex;
    RomFont font = builtinFont();
    // Files kept in memory in place of the data folder's, by their normalised names.
    std::map<std::string, std::string> standIns;
    // Where a stand-in's bytes came from, for a line on a fault in them.
    std::map<std::string, std::string> standInOrigins;
    // Sheets kept in memory by their normalised names, read once (an online session's, whose
    // rollbacks replay frames that load sheets): served in place of the folder's.
    std::map<std::string, std::vector<uint8_t>> keptSheets;
    // The keys that are the two players' own on the current screen (setPlayerKeys).
    std::vector<PlayerKeyPair> playerKeys;
    // A one-player match's keys are in force (setSoloKeys).
    bool soloKeys = false;
    // The player closed the window: the run ends as the game would, but not because the game did.
    bool windowClosed = false;

    OutputFile record;
    DigestsFile digests;
    const Backend* video = nullptr;  // the backend opened, until it is closed
    // When the paced clock last looked at the window.
    std::chrono::steady_clock::time_point lastLook{};
    // Set while a paced wait goes on after its first look at the screen.
    bool waitingAfterLook = false;
    // Empty polls since the last key or wait: a screen that only polls (options, code entry) is
    // waiting for a key, and its paced polls may sleep longer.
    int emptyPollsInARow = 0;
};

extern PlatformState platform;

// Resets every platform record to its state before start-up (for tests).
void resetPlatform();

// What the services do for one another (clock.cpp, keyboard.cpp, display.cpp).

// Runs at every wait and every poll: follows the clock to its current tick, types the script keys
// and due real keys of that tick, takes the screenshots due, stops at the tick limit, and lets the
// window handle its events and show the screen.
void serviceClock();
// The one place where the clock moves on to a new tick (and where the first tick begins). A
// lockstep adapter would hold the clock here until both sides' keys for the tick are in.
void enterTick(int64_t tick);
// Moves the clock to time t, stopping at every tick boundary; with --clock real each move waits
// until the paced real time has reached it, the backend handling events meanwhile.
void advanceClockTo(ClockTime t);
// The moment an empty pollKey idles: a millisecond of the clock. Paced, a screen that only polls
// (from the third empty poll in a row: it waits for a key) waits on until a key or the next tick
// comes, and its polls then catch up with the real time at once.
void idleAfterEmptyPoll();
// A frame presented in a retrace that an earlier frame took already: the clock stands still, but
// the PC would have waited for the next retrace, so a paced clock shows the frame for a refresh of
// real time, left out of the clock. The walks of the intro and the title, paced by the retrace
// alone, move at the PC's speed so and take no time of the clock, as under the virtual clock.
void paceFrame();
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

// A key from a real device (the window's keyboard, a pad): in the buffer at once, and recorded at
// the tick of the first poll that can see it, so that a recorded run replays exactly: at once when
// the game has not polled in this tick yet, else at the game's next poll in this tick (a screen
// that polls in a loop), else as the next tick begins (the next poll comes in it or later, and no
// poll can tell the difference). Every other key reaches the buffer through typeKey.
void typeRealKey(TypedKey key);
// Writes the record of the keys typeRealKey left unrecorded, at the current tick: at every poll,
// as each tick begins, and before any other key is typed, so that the record keeps the buffer's
// order.
void recordUnrecordedKeys();
// The key script's keys due at the current tick and the screenshots due are the host's
// (machinehooks.cpp), at every service of the clock.
