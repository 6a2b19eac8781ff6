// The host's side of the machine's hooks: what the clock's moments do to the window, the key
// script, the screenshots and digests, the tick limit, the pacing and an online session
// (CLOCK_HOOKS), what the keyboard's keys do to the record, a session and the pads
// (KEYBOARD_HOOKS), and what the display's writes tell the page (DISPLAY_HOOKS); and a device's
// keys on their way into the buffer (typeRealKey).
#include <chrono>
#include <thread>

#include "shell/platform/host/backend.h"
#include "shell/platform/host/digests.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/pacing.h"
#include "shell/platform/host/png.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/keyboard.h"
#include "shell/platform/online/online.h"
#include "shell/platform/online/rollback.h"

namespace {

void tickBegins(int64_t tick) {
    recordUnrecordedKeys();
    // In an online session the clock is held here until both sides' keys of the tick are in.
    onlineEnterTick(tick);
}

void takeDueScreenshots() {
    auto& shots = platform.config.screenshots;
    while (platform.nextScreenshot < shots.size() &&
           shots[platform.nextScreenshot].tick <= platform.currentTick) {
        const auto& file = shots[platform.nextScreenshot].file;
        auto take = [file, screen = platform.screen, palette = platform.palette]() -> std::string {
            std::string error;
            if (writeIndexedPng(file, screen, palette, error)) return {};
            return "cannot write screenshot " + shownPath(file) + ": " + error;
        };
        // A frame that may still be taken back takes its screenshot once it is confirmed.
        if (std::vector<StagedOutput>* stage = outputStage()) {
            stage->push_back(std::move(take));
        } else if (std::string fault = take(); !fault.empty()) {
            failProgram(fault);
        }
        ++platform.nextScreenshot;
    }
}

void typeDueKeys() {
    // The script typed as a player types (--type-keys) reaches the game as a device's keys do,
    // once: frames played again after a rollback have them already.
    const auto& typed = platform.config.typedKeys.entries;
    while (!replayingFrames() && platform.nextTypedEntry < typed.size() &&
           typed[platform.nextTypedEntry].tick <= platform.currentTick) {
        for (TypedKey key : typed[platform.nextTypedEntry].keys) typeRealKey(key);
        ++platform.nextTypedEntry;
    }
    // An online session types the merged keys of both sides as the tick begins.
    if (onlineSessionOpen()) return;
    const auto& entries = platform.config.keys.entries;
    while (platform.nextScriptEntry < entries.size() &&
           entries[platform.nextScriptEntry].tick <= platform.currentTick) {
        for (TypedKey key : entries[platform.nextScriptEntry].keys) typeKey(key);
        ++platform.nextScriptEntry;
    }
}

void tickServiced() {
    typeDueKeys();
    takeDueScreenshots();
    writeTickDigest(platform.currentTick);
    if (platform.config.maxTicks >= 0 && platform.currentTick >= platform.config.maxTicks) {
        confirmBeforeEnd();
        endProgramWithStatus(EXIT_MAX_TICKS);
    }
}

void writeRecordedKey(int64_t tick, TypedKey key) {
    if (!isOpen(platform.record)) return;
    writeOutputOrFail(platform.record, std::to_string(tick) + ' ' + keyScriptName(key) + '\n',
                      "record file");
}

void recordKey(int64_t tick, TypedKey key) {
    recordUnrecordedKeys();
    writeRecordedKey(tick, key);
}

void keyRead(TypedKey key) {
    watchKeyRead(platform.padWatch, key);
}

void playerKeys(std::span<const PlayerKeyPair> pairs) {
    platform.playerKeys.assign(pairs.begin(), pairs.end());
}

void soloKeys(bool inForce) {
    platform.soloKeys = inForce;
}

void screenWritten() {
    platform.screenWritten = true;
    platform.writtenSinceShown = true;
}

void paletteWritten() {
    platform.paletteWritten = true;
    platform.writtenSinceShown = true;
}

// A key read sees every key typed until the clock's time, a wait put off included.
void polled() {
    sleepUntilWaitPutOff();
    recordUnrecordedKeys();
}

}  // namespace

const ClockHooks CLOCK_HOOKS{
    .tickBegins = tickBegins,
    .look = lookAtWindow,
    .tickServiced = tickServiced,
    .paceTo = paceTo,
    .paceFrame = paceFrame,
    .emptyPollInALoop = emptyPollInALoop,
    .loopOfPollsEnds = loopOfPollsEnds,
};

const KeyboardHooks KEYBOARD_HOOKS{
    .recordKey = recordKey,
    .polled = polled,
    .keyRead = keyRead,
    .playerKeys = playerKeys,
    .soloKeys = soloKeys,
};

const DisplayHooks DISPLAY_HOOKS{
    .screenWritten = screenWritten,
    .paletteWritten = paletteWritten,
};

void typeRealKey(TypedKey key) {
    // An online session sends the key as this side's key of a later tick.
    if (onlineSessionOpen()) {
        onlineTypeLocalKey(key);
        return;
    }
    if (platform.polledThisTick || !platform.unrecordedKeys.empty()) {
        putKeyInBuffer(key);
        platform.unrecordedKeys.push_back(key);
    } else {
        typeKey(key);
    }
}

void recordUnrecordedKeys() {
    for (TypedKey key : platform.unrecordedKeys) writeRecordedKey(platform.currentTick, key);
    platform.unrecordedKeys.clear();
}

bool playersKeysInForce() {
    return !platform.playerKeys.empty() || platform.soloKeys;
}

void sleepThread(ClockTime duration) {
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(duration * 1000000000 / CLOCK_UNITS_PER_SECOND));
}
