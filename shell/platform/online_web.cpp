// Online play in the page: none. A web page cannot send or take UDP packets, so no session ever
// opens; --host and --join end the run with one line, and the clock and the keyboard run as at one
// keyboard. (The desktop's session, online.cpp, needs ENet and nettle, which the page is built
// without.)
#include "shell/platform/ending.h"
#include "shell/platform/online.h"

uint64_t startOnlineSession(const OnlineConfig&, uint64_t) {
    failProgram("online play needs the desktop game: a web page cannot reach another machine");
}

bool onlineSessionActive() {
    return false;
}

bool onlineSessionOpen() {
    return false;
}

std::string onlineRecordingNote() {
    return {};
}

void setOnlineStateSource(std::function<void(std::string&)>) {}

std::string stopOnlineSession(int) {
    return {};
}

void onlineEnterTick(int64_t) {}

void onlineTypeLocalKey(TypedKey) {}

void onlineWaitRealTime(ClockTime, bool) {}

void onlineMatchInPlay(bool) {}

bool onlineRollbackAvailable() {
    return false;
}

void onlineBeginRollback() {}

void onlineEndRollback() {}

int64_t onlineKnownTick() {
    return -1;
}

std::optional<int64_t> onlineMispredictedTick(int64_t, int64_t) {
    return std::nullopt;
}

void onlineHoldUntilKnown(int64_t) {}

void onlineConfirmThrough(int64_t) {}

void onlineRewindTo(int64_t) {}

void onlineNoteRollback(int64_t, double) {}

DataDigest sheetsDigest(const std::filesystem::path&, const RomFont&) {
    return {};
}

DataDigest settingsDigest(std::string_view) {
    return {};
}

void resetOnlineSession() {}
