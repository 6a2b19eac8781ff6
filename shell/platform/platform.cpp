/*
 * Brings the services of one run up and down around the single global platform state. Starting
 * first stops whatever still runs, then installs the configuration, opens the output files and
 * last the backend, clock and generator. Stopping closes only what is open, so it may be repeated.
 */
#include "shell/platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/platform/digests.h"
#include "shell/platform/ending.h"
#include "shell/platform/files.h"
#include "shell/platform/random.h"
#include "shell/platform/state.h"

PlatformState platform;

void resetPlatform() {
    stopPlatform();
    platform = PlatformState{};
}

void startPlatform(const PlatformConfig& config) {
    resetPlatform();
    platform.config = config;
    // Stable, so screenshots of the same tick keep the order they were given in.
    std::stable_sort(platform.config.screenshots.begin(), platform.config.screenshots.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    setDataFolders(config.sheetFolder.empty() ? config.dataFolder : config.sheetFolder,
                   config.dataFolder);
    setRomFont(config.font);
    platform.palette = defaultVgaPalette();
    if (!config.recordFile.empty()) {
        platform.record.open(config.recordFile, std::ios::out | std::ios::trunc);
        if (!platform.record) {
            failProgram("cannot write record file " + config.recordFile.string() + ": " +
                        std::strerror(errno));
        }
        platform.record << "seed " << config.seed << '\n';
        platform.record.flush();
        if (!platform.record) failProgram("cannot write record file " + config.recordFile.string());
    }
    if (!config.digestsFile.empty()) {
        std::string error;
        if (!openDigests(config.digestsFile, error)) {
            failProgram("cannot write digests " + config.digestsFile.string() + ": " + error);
        }
    }
    config.video->open(config);
    // Set only once open has returned, so stopPlatform never closes a backend that did not open.
    platform.video = config.video;
    platform.realStart = std::chrono::steady_clock::now();
    seedRandom(config.seed);
}

void stopPlatform() {
    closeDigests();
    if (platform.video) {
        const Backend* opened = platform.video;
        // Cleared before close runs, so a second stopPlatform, even one reached from within close,
        // finds nothing left to close.
        platform.video = nullptr;
        opened->close();
    }
    if (platform.record.is_open()) platform.record.close();
}
