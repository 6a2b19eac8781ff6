#include "shell/platform/keyboard.h"

#include <cctype>

#include "shell/platform/ending.h"
#include "shell/platform/files.h"
#include "shell/platform/keyscript.h"
#include "shell/platform/online.h"
#include "shell/platform/rollback.h"
#include "shell/platform/state.h"

namespace {

void writeRecordedKey(int64_t tick, TypedKey key) {
    if (!isOpen(platform.record)) return;
    writeOutputOrFail(platform.record, std::to_string(tick) + ' ' + keyScriptName(key) + '\n',
                      "record file");
}

// A key that finds the buffer full is dropped, though typeKey has recorded it by then.
void putInBuffer(TypedKey key) {
    if (static_cast<int>(platform.keyBuffer.size()) < KEYBOARD_BUFFER_KEYS) {
        platform.keyBuffer.push_back(key);
    }
}

}  // namespace

std::string pollKey() {
    serviceClock();
    recordUnrecordedKeys();
    platform.polledThisTick = true;
    platform.lastPollTick = platform.currentTick;
    if (platform.keyBuffer.empty()) {
        idleAfterEmptyPoll();
        return "";
    }
    platform.emptyPollsInARow = 0;
    TypedKey key = platform.keyBuffer.front();
    platform.keyBuffer.pop_front();
    watchKeyRead(platform.padWatch, key);
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    // Two bytes, a zero and the scan code; the braces keep the zero as part of the string.
    return std::string{'\0', static_cast<char>(key.scanCode)};
}

int64_t lastPollTick() {
    return platform.lastPollTick;
}

// Keys still unrecorded are written first, so the record keeps the order of typing.
void typeKey(TypedKey key) {
    recordUnrecordedKeys();
    writeRecordedKey(platform.currentTick, key);
    putInBuffer(key);
}

void typeRealKey(TypedKey key) {
    // An online session sends the key as this side's key of a later tick.
    if (onlineSessionOpen()) {
        onlineTypeLocalKey(key);
        return;
    }
    // Once this tick has been polled, the key's record line waits for the next poll and takes that
    // tick. Later keys wait behind it, or they would be recorded ahead of it.
    if (platform.polledThisTick || !platform.unrecordedKeys.empty()) {
        putInBuffer(key);
        platform.unrecordedKeys.push_back(key);
    } else {
        typeKey(key);
    }
}

void recordUnrecordedKeys() {
    for (TypedKey key : platform.unrecordedKeys) writeRecordedKey(platform.currentTick, key);
    platform.unrecordedKeys.clear();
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

void setPlayerKeys(std::span<const PlayerKeyPair> pairs) {
    platform.playerKeys.assign(pairs.begin(), pairs.end());
}

int keysWaiting() {
    return static_cast<int>(platform.keyBuffer.size());
}

std::string upperCaseKey(std::string key) {
    // The zero byte of an extended key stays; its scan-code letter is upper case already.
    if (key.size() == 1)
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return key;
}
