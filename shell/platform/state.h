#pragma once
// The platform's own state, one record for the whole run. Only the platform's implementation files
// and tests look inside it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/platform/backend.h"
#include "shell/platform/clock.h"
#include "shell/platform/display.h"
#include "shell/platform/files.h"
#include "shell/platform/font.h"
#include "shell/platform/keyboard.h"
#include "shell/platform/platform.h"

struct PendingKey {
    TypedKey key;
    int64_t dueTick = 0;
};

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

struct PlatformState {
    PlatformConfig config;
    FrameBuffer screen{};
    Palette palette{};

    ClockTime virtualNow = 0;
    std::chrono::steady_clock::time_point realStart{};
    int64_t currentTick = 0;
    bool polledThisTick = false;
    int64_t lastPollTick = 0;

    std::deque<TypedKey> keyBuffer;
    std::deque<PendingKey> pendingKeys;  // real keys waiting for the next tick, in order
    size_t nextScriptEntry = 0;
    size_t nextScreenshot = 0;

    uint64_t randomState = 0;
    uint64_t randomDraws = 0;

    int cursorRow = 1;
    int cursorColumn = 1;

    std::filesystem::path sheetFolder = ".";
    std::filesystem::path dataFolder = ".";
    DataFolderIndex sheetIndex;
    DataFolderIndex dataIndex;
    RomFont font = builtinFont();
    // Files kept in memory in place of the data folder's, by their normalised names.
    std::map<std::string, std::string> standIns;
    // The keys that are the two players' own on the current screen (setPlayerKeys).
    std::vector<PlayerKeyPair> playerKeys;
    // The player closed the window: the run ends as the game would, but not because the game did.
    bool windowClosed = false;

    OutputFile record;
    DigestsFile digests;
    const Backend* video = nullptr;  // the backend opened, until it is closed
    bool started = false;
    // Set while a real-clock wait goes on after its first sleep, which showed the screen.
    bool waitingAfterLook = false;
    // Empty polls since the last key or wait: a screen that only polls (options, code entry) is
    // waiting for a key, and its real-clock polls may sleep longer.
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
// Moves the clock to time t (the virtual clock jumps; the real clock is slept through).
void advanceClockTo(ClockTime t);
// The moment an empty pollKey idles: a millisecond of the virtual clock, or of real sleep (a whole
// wait step from the third empty poll in a row).
void idleAfterEmptyPoll();

// A key from a real device (the window's keyboard): typed at once unless the game has already
// polled in this tick, in which case it waits for the next tick, so that a recorded run replays
// exactly. Either way it reaches the buffer through typeKey.
void typeRealKey(TypedKey key);
// Types the keys due at the current tick: the real keys held back, then the key script's.
void typeDueKeys();

// Writes the screenshots due at the current tick.
void takeDueScreenshots();
