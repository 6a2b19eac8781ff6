#pragma once
// Starting and stopping the platform services for one run of the program.
//
// Called by runGrall once per run: startPlatform before the game starts, stopPlatform as the run
// ends, recordSessionStart once an online session has agreed on its seed; resetPlatform by
// resetAllState.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform/host/backend.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/machine/font.h"

enum class ClockKind { Real, Virtual };

// The window's icon: size x size pixels, row by row red, green, blue and alpha.
struct WindowIcon {
    int size = 0;
    std::vector<uint8_t> rgba;
};
// Draws the window's icon at the size the window asks for, once the sheet folder is known; nothing
// when it cannot. The game hands its own over (graphics/icon.h), so the window draws no picture.
using WindowIconSource = std::optional<WindowIcon> (*)(int size);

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
    bool pauseOnFocusLoss = false;    // the window's pause when it loses the keyboard
    WindowIconSource icon = nullptr;  // nullptr: the window has no icon of its own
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
// A run that never began (an online session whose handshake failed) leaves no empty record or
// digests behind.
void discardRunOutputs();
// The game starts again from its start (the window's own restart): the clock from tick 0, the
// keyboard empty, the generator seeded anew, and the window that is open stays open.
void restartPlatform(uint64_t seed);
// The player closed the window (or pressed Ctrl+Q): the run ends, whatever the game did.
bool windowWasClosed();
// Closes the window and the record file. Safe to call more than once.
void stopPlatform();
// Resets every platform record to its state before start-up, the ROM's font too (for tests).
void resetPlatform();
