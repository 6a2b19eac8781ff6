#pragma once
// The host's record around the machine, one for the whole run, and what the host's services do
// for the backends and one another. Only the platform's implementation files and tests look
// inside it.
//
// Read and written by the platform's implementation files and tests only, never by the game.
#include <chrono>
#include <cstdint>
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
#include "shell/platform/machine/keyboard.h"
#include "shell/platform/machine/state.h"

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

// The host around the machine (its base, `machine`): its configuration, the pacing of the clock by
// the real time, the files, the outputs and the backend. A rollback's snapshot copies the machine
// and, of these, only where the digests, the screenshots, the key script and the pads' view stood.
struct PlatformState : MachineState {
    PlatformConfig config;

    // Set where the screen or the palette may have been written (DISPLAY_HOOKS), cleared by a
    // backend that shows them only when they changed (the page). The host's, not the machine's:
    // frames played again after a rollback leave them set.
    bool screenWritten = true;
    bool paletteWritten = true;

    // The real time that paces the clock (--clock real, pacing.cpp): since the start, less the time
    // it stood during pauses (and since when it stands), less the time left out of the clock (a
    // frame shown in a retrace an earlier frame took, an online session's holds, a machine far
    // behind).
    std::chrono::steady_clock::time_point realStart{};
    std::chrono::steady_clock::duration realTimePaused{};
    std::optional<std::chrono::steady_clock::time_point> pausedSince;
    ClockTime timeLeftOut = 0;
    // When the paced clock last looked at the window.
    std::chrono::steady_clock::time_point lastLook{};
    // Set while a paced wait goes on after its first look at the screen.
    bool waitingAfterLook = false;
    // Empty polls since the last key or wait: a screen that only polls (options, code entry) is
    // waiting for a key, and its paced polls may sleep longer.
    int emptyPollsInARow = 0;
    // The screen or the palette was written since a paced wait last showed them.
    bool writtenSinceShown = true;
    // A quiet wait put off (Backend::putsOffQuietWaits): the clock stands at this time, which the
    // real time has not reached yet; the next wait or key read sleeps until then at least.
    std::optional<ClockTime> waitPutOff;
    // The moment before which the picture presented after a wait put off is not to be shown.
    std::optional<std::chrono::steady_clock::time_point> showNotBefore;

    // A device's keys in the buffer since the game last polled in this tick, in order, to be
    // recorded at the tick of the next poll (typeRealKey).
    std::vector<TypedKey> unrecordedKeys;
    size_t nextScriptEntry = 0;
    // The next entry of the script typed as a player types (--type-keys).
    size_t nextTypedEntry = 0;
    size_t nextScreenshot = 0;
    // What the game is doing, as the keys it reads tell it: what the pads type. Frames played
    // again read their keys again, so a snapshot keeps it.
    PadScreenWatch padWatch;
    // The keys that are the two players' own on the current screen (setPlayerKeys).
    std::vector<PlayerKeyPair> playerKeys;
    // A one-player match's keys are in force (setSoloKeys).
    bool soloKeys = false;

    std::filesystem::path sheetFolder = ".";
    std::filesystem::path dataFolder = ".";
    DataFolderIndex sheetIndex;
    DataFolderIndex dataIndex;
    // Files kept in memory in place of the data folder's, by their normalised names.
    std::map<std::string, std::string> standIns;
    // Where a stand-in's bytes came from, for a line on a fault in them.
    std::map<std::string, std::string> standInOrigins;
    // Sheets kept in memory by their normalised names, read once (an online session's, whose
    // rollbacks replay frames that load sheets): served in place of the folder's.
    std::map<std::string, std::vector<uint8_t>> keptSheets;
    // The player closed the window: the run ends as the game would, but not because the game did.
    bool windowClosed = false;

    OutputFile record;
    DigestsFile digests;
    const Backend* video = nullptr;  // the backend opened, until it is closed
};

extern PlatformState platform;

// What the host does for the backends and itself (machinehooks.cpp); the pacing's is pacing.h.

// A key from a real device (the window's keyboard, a pad): in the buffer at once, and recorded at
// the tick of the first poll that can see it, so that a recorded run replays exactly: at once when
// the game has not polled in this tick yet, else at the game's next poll in this tick (a screen
// that polls in a loop), else as the next tick begins (the next poll comes in it or later, and no
// poll can tell the difference). In an online session it goes to the session instead, as this
// side's key of a later tick. Every other key reaches the buffer through typeKey.
void typeRealKey(TypedKey key);
// Writes the record of the keys typeRealKey left unrecorded, at the current tick: at every poll,
// as each tick begins, and before any other key is typed, so that the record keeps the buffer's
// order.
void recordUnrecordedKeys();
// The keys read now are players' keys (a two-player character select or match, a one-player
// match), which a window or a page takes by their place on the keyboard, rather than letters that
// mean what they say (the title's menu, the options' answers, the select's code entry).
bool playersKeysInForce();
// The key script's keys due at the current tick and the screenshots due are the host's
// (machinehooks.cpp), at every service of the clock.
