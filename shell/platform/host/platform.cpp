/*
 * Carries a run from its configuration to its end through one host record, platform. startPlatform
 * resets the record, then opens the outputs and the backend, starts the clock and seeds the
 * generator; a ProgramEnd on the way discards the outputs and goes on to the caller.
 * restartPlatform repeats the start for a new game around a window already open. stopPlatform has
 * to run before the record is overwritten, since the record holds what is open.
 */
#include "shell/platform/host/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/platform/host/digests.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/font.h"
#include "shell/platform/machine/random.h"
#include "shell/platform/online/online.h"
#include "shell/platform/online/rollback.h"

PlatformState platform;
// Refers to the base part of platform, so assigning a new PlatformState clears the machine in
// place and this reference stays good.
MachineState& machine = platform;

void resetPlatform() {
    stopPlatform();
    resetOnlineSession();
    resetRollback();
    platform = PlatformState{};
    setRomFont(builtinFont());
}

namespace {

void startPlatformServices(const PlatformConfig& config, bool openVideo = true) {
    platform.config = config;
    // Stable, so screenshots due at the same tick keep the order they were given in.
    std::stable_sort(platform.config.screenshots.begin(), platform.config.screenshots.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    setDataFolders(config.sheetFolder.empty() ? config.dataFolder : config.sheetFolder,
                   config.dataFolder);
    setRomFont(config.font);
    platform.palette = defaultVgaPalette();
    if (!config.recordFile.empty()) {
        std::string error;
        if (!openOutputFile(config.recordFile, platform.record, error)) {
            failProgram("cannot write record file " + shownPath(config.recordFile) + ": " + error);
        }
        if (!config.seedAgreedLater) {
            writeOutputOrFail(platform.record, "seed " + std::to_string(config.seed) + '\n',
                              "record file");
        }
    }
    if (!config.digestsFile.empty()) {
        std::string error;
        if (!openDigests(config.digestsFile, error)) {
            failProgram("cannot write digests " + shownPath(config.digestsFile) + ": " + error);
        }
    }
    if (openVideo) config.video->open(config);
    // Set after open returns: if open throws, stopPlatform finds no backend to close.
    platform.video = config.video;
    platform.realStart = std::chrono::steady_clock::now();
    seedRandom(config.seed);
}

}  // namespace

void startPlatform(const PlatformConfig& config) {
    resetPlatform();
    try {
        startPlatformServices(config);
    } catch (const ProgramEnd&) {
        // A run that never began leaves no outputs behind.
        discardRunOutputs();
        throw;
    }
}

void discardRunOutputs() {
    discardDigests();
    discardOutputFile(platform.record);
}

void restartPlatform(uint64_t seed) {
    // Copied out first, because the assignment below wipes the record it lives in.
    PlatformConfig config = platform.config;
    const Backend* video = platform.video;
    platform.video = nullptr;  // stays open
    stopPlatform();
    resetOnlineSession();
    platform = PlatformState{};
    config.seed = seed;
    // The clock runs from tick 0 again, so these keys and the screenshots would otherwise come due
    // a second time.
    config.keys = KeyScript{};
    config.recordFile.clear();
    config.digestsFile.clear();
    config.screenshots.clear();
    config.seedAgreedLater = false;
    if (video) config.video = video;
    startPlatformServices(config, video == nullptr);
}

bool windowWasClosed() {
    return platform.windowClosed;
}

void recordSessionStart(uint64_t seed, const std::string& note) {
    if (isOpen(platform.record)) {
        writeOutputOrFail(platform.record, note + "seed " + std::to_string(seed) + '\n',
                          "record file");
    }
    seedRandom(seed);
}

void stopPlatform() {
    closeDigests();
    if (platform.video) {
        const Backend* opened = platform.video;
        // Cleared before close, so a second call finds no backend to close.
        platform.video = nullptr;
        opened->close();
    }
    std::string error;
    closeOutputFile(platform.record, error);
}
