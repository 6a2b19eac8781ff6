#pragma once
// Starting and stopping the platform services for one run of the program.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/platform/backend.h"
#include "shell/platform/font.h"
#include "shell/platform/keyscript.h"

enum class ClockKind { Real, Virtual };

struct ScheduledScreenshot {
    int64_t tick = 0;
    std::filesystem::path file;
};

struct PlatformConfig {
    // Defaults.set and the screenshots; the sheets too unless sheetFolder names another folder.
    std::filesystem::path dataFolder = ".";
    std::filesystem::path sheetFolder;  // empty: the data folder
    const Backend* video = &BACKEND_NONE;
    ClockKind clock = ClockKind::Virtual;
    uint64_t seed = 0;
    KeyScript keys;
    // Typed as a player types them, through typeRealKey at their ticks (--type-keys): in an online
    // session they are live keys, not known before they are typed.
    KeyScript typedKeys;
    std::filesystem::path recordFile;  // empty: no recording
    std::vector<ScheduledScreenshot> screenshots;
    std::filesystem::path digestsFile;  // empty: no digests
    int64_t maxTicks = -1;              // -1: no limit
    bool squarePixels = false;
    bool pauseOnFocusLoss = false;  // the window's pause when it loses the keyboard
    RomFont font = builtinFont();
    // An online session agrees on the seed (the host's) after start-up: the recording's seed line
    // waits for recordSessionStart.
    bool seedAgreedLater = false;
};

// Opens the backend (the window, for the SDL one), starts the clock at tick 0 and seeds the
// generator. Failures end the program (ProgramEnd).
void startPlatform(const PlatformConfig& config);
// An online session has agreed on its seed: the recording starts with the note's comment lines
// and the seed, and the generator is seeded with it.
void recordSessionStart(uint64_t seed, const std::string& note);
// Closes the window and the record file. Safe to call more than once.
void stopPlatform();
