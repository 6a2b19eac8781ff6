#include "shell/platform/online/rollback.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/state.h"
#include "shell/platform/online/online.h"

namespace {

// The machine, the game and the loop, and where the host's outputs, the key script and the pads'
// view of the screen stood.
struct Snapshot {
    MachineState machine;
    std::any game;
    std::any loop;
    int64_t digestsLastTick = -1;
    size_t nextScreenshot = 0;
    size_t nextScriptEntry = 0;
    PadScreenWatch padWatch;
};

// The state at the end of a frame, and what the frame wrote, waiting for it to be confirmed.
struct KeptFrame {
    int64_t tick = 0;  // the tick the clock entered last in the frame
    Snapshot state;
    std::vector<StagedOutput> outputs;
};

// The keys of a predicted tick came otherwise, found where the frame in play cannot go on (the
// tick limit): the frame is taken back.
struct RollbackNeeded {};

// The sync test keeps as many frames as a session may take back.
constexpr size_t SYNC_TEST_FRAMES_KEPT = 8;
// About one frame in this many, the sync test takes 1 to 8 frames back.
constexpr uint64_t SYNC_TEST_ROLLBACK_EVERY = 4;

struct RollbackState {
    GameStateKeeper keeper;
    std::optional<uint64_t> syncSeed;
    uint64_t syncDraws = 0;
    bool lockstepMatches = false;
    FrameLoop* loop = nullptr;
    bool session = false;
    bool replaying = false;
    // The frames not yet confirmed; the first is the last confirmed one.
    std::deque<KeptFrame> frames;
    // The outputs of the frame in play.
    std::vector<StagedOutput> open;
};

RollbackState rollback;

Snapshot takeSnapshot(const FrameLoop& loop) {
    Snapshot s;
    s.machine = static_cast<const MachineState&>(platform);
    if (rollback.keeper.save) s.game = rollback.keeper.save();
    s.loop = loop.save();
    s.digestsLastTick = platform.digests.lastTick;
    s.nextScreenshot = platform.nextScreenshot;
    s.nextScriptEntry = platform.nextScriptEntry;
    s.padWatch = platform.padWatch;
    return s;
}

void restoreSnapshot(FrameLoop& loop, const Snapshot& s) {
    static_cast<MachineState&>(platform) = s.machine;
    if (rollback.keeper.restore) rollback.keeper.restore(s.game);
    loop.restore(s.loop);
    platform.digests.lastTick = s.digestsLastTick;
    platform.nextScreenshot = s.nextScreenshot;
    platform.nextScriptEntry = s.nextScriptEntry;
    platform.padWatch = s.padWatch;
}

template <typename T>
void appendRaw(std::string& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Every byte of the state, for the sync test's comparisons.
std::string stateBytes(const FrameLoop& loop) {
    const MachineState& m = platform;
    std::string out;
    out.append(reinterpret_cast<const char*>(m.screen.data()), m.screen.size());
    for (const PaletteColour& c : m.palette) {
        out.push_back(static_cast<char>(c.red));
        out.push_back(static_cast<char>(c.green));
        out.push_back(static_cast<char>(c.blue));
    }
    for (int64_t value :
         {m.virtualNow, m.retraceTaken, m.currentTick, m.lastPollTick, int64_t{m.polledThisTick},
          int64_t{m.started}, static_cast<int64_t>(m.keyBuffer.size()),
          int64_t{platform.padWatch.keysRead}, static_cast<int64_t>(platform.padWatch.screen),
          int64_t{m.cursorRow}, int64_t{m.cursorColumn}}) {
        appendRaw(out, value);
    }
    for (TypedKey key : m.keyBuffer) {
        out.push_back(static_cast<char>(key.character));
        out.push_back(static_cast<char>(key.scanCode));
    }
    appendRaw(out, m.randomState);
    appendRaw(out, m.randomDraws);
    if (rollback.keeper.appendState) rollback.keeper.appendState(out);
    loop.appendState(out);
    return out;
}

// The loop's frames from now until it ends: outputs staged, the session (if any) ahead of the
// other side's keys.
struct LoopInPlay {
    LoopInPlay(FrameLoop& loop, bool session) {
        rollback.loop = &loop;
        rollback.session = session;
        stageOutputsIn(&rollback.open);
        if (session) onlineBeginRollback();
    }
    ~LoopInPlay() {
        stageOutputsIn(nullptr);
        if (rollback.session) onlineEndRollback();
        rollback.frames.clear();
        rollback.open.clear();
        rollback.loop = nullptr;
        rollback.session = false;
        rollback.replaying = false;
    }
    LoopInPlay(const LoopInPlay&) = delete;
    LoopInPlay& operator=(const LoopInPlay&) = delete;
};

struct Replaying {
    Replaying() { rollback.replaying = true; }
    ~Replaying() { rollback.replaying = false; }
    Replaying(const Replaying&) = delete;
    Replaying& operator=(const Replaying&) = delete;
};

void playKept(FrameLoop& loop) {
    rollback.open.clear();
    loop.playFrame();
    rollback.frames.push_back({platform.currentTick, takeSnapshot(loop), std::move(rollback.open)});
    rollback.open.clear();
}

// Writes what every kept frame and the frame in play wrote: they are confirmed.
void writeEverything() {
    std::vector<StagedOutput> open = std::move(rollback.open);
    rollback.open.clear();
    for (KeptFrame& frame : rollback.frames) writeStagedOutputs(frame.outputs);
    writeStagedOutputs(open);
}

// Puts back the state of the last frame before the tick, and plays the frames since again, up to
// the present or the end of the loop, whichever comes first. Returns the ticks played again.
int64_t takeBackTo(FrameLoop& loop, int64_t tick) {
    const int64_t present = rollback.frames.back().tick;
    size_t kept = rollback.frames.size() - 1;
    while (kept > 0 && rollback.frames[kept].tick >= tick) --kept;
    const int64_t from = rollback.frames[kept].tick;
    restoreSnapshot(loop, rollback.frames[kept].state);
    rollback.frames.erase(rollback.frames.begin() + static_cast<std::ptrdiff_t>(kept) + 1,
                          rollback.frames.end());
    Replaying replaying;
    while (platform.currentTick < present && !loop.over()) playKept(loop);
    return platform.currentTick - from;
}

// ---- a session ---------------------------------------------------------------------------------

// What the network brought: a predicted tick whose keys came otherwise is played again from the
// frame before it; the frames whose ticks are all known are confirmed and their outputs written.
void settle(FrameLoop& loop) {
    for (;;) {
        const int64_t present = rollback.frames.back().tick;
        const int64_t known = std::min(onlineKnownTick(), present);
        if (auto wrong = onlineMispredictedTick(rollback.frames.front().tick, known)) {
            const auto start = std::chrono::steady_clock::now();
            const int64_t replayed = takeBackTo(loop, *wrong);
            if (platform.currentTick < present) onlineRewindTo(platform.currentTick);
            onlineNoteRollback(
                replayed,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            continue;
        }
        while (rollback.frames.size() > 1 && rollback.frames[1].tick <= known) {
            writeStagedOutputs(rollback.frames[1].outputs);
            rollback.frames.pop_front();
        }
        onlineConfirmThrough(rollback.frames.front().tick);
        return;
    }
}

void runSessionLoop(FrameLoop& loop) {
    LoopInPlay inPlay(loop, true);
    rollback.frames.push_back({platform.currentTick, takeSnapshot(loop), {}});
    for (;;) {
        try {
            playKept(loop);
        } catch (const RollbackNeeded&) {
            // The frame in play goes, and with it what it wrote; the clock is back at its start.
            rollback.open.clear();
            restoreSnapshot(loop, rollback.frames.back().state);
            onlineRewindTo(rollback.frames.back().tick);
            settle(loop);
            continue;
        }
        settle(loop);
        if (!loop.over()) continue;
        // The loop ends only on a confirmed frame: once the keys are in, it may not end there.
        onlineHoldUntilKnown(rollback.frames.back().tick);
        settle(loop);
        if (loop.over()) break;
    }
}

// ---- the sync test -----------------------------------------------------------------------------

uint64_t syncDraw() {
    uint64_t z = *rollback.syncSeed + ++rollback.syncDraws * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

[[noreturn]] void syncTestFailed(const std::string& what) {
    failProgram("the sync test failed at tick " + std::to_string(platform.currentTick) + ": " +
                what);
}

void runSyncLoop(FrameLoop& loop) {
    LoopInPlay inPlay(loop, false);
    rollback.frames.push_back({platform.currentTick, takeSnapshot(loop), {}});
    try {
        for (;;) {
            // The frame, then the same frame again from the state kept before it.
            rollback.open.clear();
            loop.playFrame();
            const std::string first = stateBytes(loop);
            restoreSnapshot(loop, rollback.frames.back().state);
            playKept(loop);
            if (stateBytes(loop) != first) {
                syncTestFailed("a frame played again from its kept state came out otherwise");
            }
            if (rollback.frames.size() > 1 && syncDraw() % SYNC_TEST_ROLLBACK_EVERY == 0) {
                const auto most = static_cast<uint64_t>(
                    std::min(SYNC_TEST_FRAMES_KEPT, rollback.frames.size() - 1));
                const auto back = static_cast<int64_t>(1 + syncDraw() % most);
                const std::string now = stateBytes(loop);
                const int64_t present = rollback.frames.back().tick;
                takeBackTo(loop, present - back + 1);
                if (stateBytes(loop) != now) {
                    syncTestFailed(std::to_string(back) +
                                   " frames taken back and played again came out otherwise");
                }
            }
            while (rollback.frames.size() > SYNC_TEST_FRAMES_KEPT + 1) {
                writeStagedOutputs(rollback.frames[1].outputs);
                rollback.frames.pop_front();
            }
            if (loop.over()) break;
        }
    } catch (const ProgramEnd&) {
        writeEverything();
        throw;
    }
    writeEverything();
}

// A session's match, while it plays.
struct MatchInPlay {
    MatchInPlay() { onlineMatchInPlay(true); }
    ~MatchInPlay() { onlineMatchInPlay(false); }
    MatchInPlay(const MatchInPlay&) = delete;
    MatchInPlay& operator=(const MatchInPlay&) = delete;
};

}  // namespace

void runFrameLoop(FrameLoop& loop) {
    if (!rollback.loop && rollback.keeper.save) {
        if (onlineRollbackAvailable() && !rollback.lockstepMatches) {
            MatchInPlay inPlay;
            runSessionLoop(loop);
            return;
        }
        if (onlineRollbackAvailable()) {
            // The benchmark's comparison: the match in the lockstep, as outside matches.
            MatchInPlay inPlay;
            do {
                loop.playFrame();
            } while (!loop.over());
            return;
        }
        if (rollback.syncSeed) {
            runSyncLoop(loop);
            return;
        }
    }
    do {
        loop.playFrame();
    } while (!loop.over());
}

void setGameStateKeeper(GameStateKeeper keeper) {
    rollback.keeper = std::move(keeper);
}

void playMatchesInLockstep(bool lockstep) {
    rollback.lockstepMatches = lockstep;
}

void setSyncTest(std::optional<uint64_t> seed) {
    rollback.syncSeed = seed;
    rollback.syncDraws = 0;
}

bool replayingFrames() {
    return rollback.replaying;
}

void confirmBeforeEnd() {
    if (!rollback.loop) return;
    if (rollback.session && !rollback.replaying) {
        onlineHoldUntilKnown(platform.currentTick);
        onlineKnownTick();
        if (onlineMispredictedTick(rollback.frames.front().tick, platform.currentTick)) {
            throw RollbackNeeded{};
        }
    }
    writeEverything();
}

void resetRollback() {
    stageOutputsIn(nullptr);
    rollback = RollbackState{};
}
