#include "shell/platform/machine/keyboard.h"

#include <cctype>

#include "shell/platform/machine/state.h"

namespace {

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
    KEYBOARD_HOOKS.keyRead(key);
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scanCode)};
}

int64_t lastPollTick() {
    return platform.lastPollTick;
}

void typeKey(TypedKey key) {
    recordUnrecordedKeys();
    KEYBOARD_HOOKS.recordKey(platform.currentTick, key);
    putInBuffer(key);
}

void typeRealKey(TypedKey key) {
    // An online session sends the key as this side's key of a later tick.
    if (KEYBOARD_HOOKS.sessionTakesKeys()) {
        KEYBOARD_HOOKS.sendKey(key);
        return;
    }
    if (platform.polledThisTick || !platform.unrecordedKeys.empty()) {
        putInBuffer(key);
        platform.unrecordedKeys.push_back(key);
    } else {
        typeKey(key);
    }
}

void recordUnrecordedKeys() {
    for (TypedKey key : platform.unrecordedKeys)
        KEYBOARD_HOOKS.recordKey(platform.currentTick, key);
    platform.unrecordedKeys.clear();
}

void setPlayerKeys(std::span<const PlayerKeyPair> pairs) {
    platform.playerKeys.assign(pairs.begin(), pairs.end());
}

bool playersKeysInForce() {
    return !platform.playerKeys.empty() || platform.soloKeys;
}

void setSoloKeys(bool inForce) {
    platform.soloKeys = inForce;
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
