/*
 * Keys join the back of machine.keyBuffer through putKeyInBuffer and leave its front through
 * pollKey, one per call. typeKey reports a key to the host before buffering it; the players' key
 * sets go straight to KEYBOARD_HOOKS and are not kept here.
 */
#include "shell/platform/machine/keyboard.h"

#include <cctype>

#include "shell/platform/machine/state.h"

void putKeyInBuffer(TypedKey key) {
    if (static_cast<int>(machine.keyBuffer.size()) < KEYBOARD_BUFFER_KEYS) {
        machine.keyBuffer.push_back(key);
    }
}

std::string pollKey() {
    // Keys due by now enter the buffer here, so this poll can return them; the tick is noted
    // before an empty poll's idling can move it on.
    serviceClock();
    KEYBOARD_HOOKS.polled();
    machine.polledThisTick = true;
    machine.lastPollTick = machine.currentTick;
    if (machine.keyBuffer.empty()) {
        idleAfterEmptyPoll();
        return "";
    }
    CLOCK_HOOKS.loopOfPollsEnds();
    TypedKey key = machine.keyBuffer.front();
    machine.keyBuffer.pop_front();
    KEYBOARD_HOOKS.keyRead(key);
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scanCode)};
}

int64_t lastPollTick() {
    return machine.lastPollTick;
}

void typeKey(TypedKey key) {
    // The hook gets the key even when a full buffer then drops it.
    KEYBOARD_HOOKS.recordKey(machine.currentTick, key);
    putKeyInBuffer(key);
}

void setPlayerKeys(std::span<const PlayerKeyPair> pairs) {
    KEYBOARD_HOOKS.playerKeys(pairs);
}

void setSoloKeys(bool inForce) {
    KEYBOARD_HOOKS.soloKeys(inForce);
}

int keysWaiting() {
    return static_cast<int>(machine.keyBuffer.size());
}

std::string upperCaseKey(std::string key) {
    // The zero byte of an extended key stays; its scan-code letter is upper case already.
    if (key.size() == 1)
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return key;
}
