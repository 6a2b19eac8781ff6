#pragma once
// Stretches of play whose frames can be taken back and played again: a match. The game hands
// the platform its frame loop; outside an online session (and the sync test) it is the plain
// loop, frame after frame until it is over. In a session the frames go ahead on the other side's
// keys as predicted, and when the real keys differ the state of the last frame before them is
// put back and the frames since are played again with the keys now known. Only what is
// confirmed (both sides' keys known) reaches the outputs.
//
// A snapshot is the machine (MachineState: the clock, the keyboard buffer, the screen and
// palette, the random generator, the cursor), the game's records (through the keeper the game
// registers) and the loop's own state. Nothing of the host is in it: files, outputs, the window,
// the network, the pacing real time.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The page's build suspends the game inside playFrame (emscripten's asyncify), which it cannot
// through the standard library's calls (std::function), so the loop is an interface.
class FrameLoop {
  public:
    // Plays one frame: the clock moves on to the next tick in it.
    virtual void playFrame() = 0;
    // The stretch ends after this frame.
    virtual bool over() const = 0;
    // The loop's own state (the match), kept and put back with the rest.
    virtual std::any save() const = 0;
    virtual void restore(const std::any& kept) = 0;
    // The loop's own state's bytes, for the sync test's comparisons.
    virtual void appendState(std::string& out) const = 0;

  protected:
    ~FrameLoop() = default;
};

// Plays frames until the loop is over; the last frame is always a confirmed one.
void runFrameLoop(FrameLoop& loop);

// How the game keeps and puts back its records (every shared record, the frame buffers).
struct GameStateKeeper {
    std::function<std::any()> save;
    std::function<void(const std::any&)> restore;
    std::function<void(std::string&)> appendState;
};
void setGameStateKeeper(GameStateKeeper keeper);

// The sync test (the program's GRALL_SYNC_TEST): at every frame of every frame loop the state is
// kept, the frame played, the state put back and the frame played again, and the two results
// compared byte for byte; and at random moments (drawn from this seed, not the game's) the last
// 1 to 8 frames are taken back and played again, and the state compared with the one before. A
// difference ends the run with a failure naming the tick. The outputs stay those of a plain run.
void setSyncTest(std::optional<uint64_t> seed);

// An online session's matches wait for the other side's keys at every tick, as outside matches
// (the program's GRALL_LOCKSTEP_MATCHES, for the benchmark's comparison).
void playMatchesInLockstep(bool lockstep);

// ---- for the clock and the session ------------------------------------------------------------

// Frames taken back are being played again: no pacing, no window, no network, nothing typed by
// a device; their outputs wait in the stage as any frame's.
bool replayingFrames();
// The clock reached the tick limit: what the run did up to here is confirmed before it ends (the
// frames taken back and played again first, when the keys of a predicted tick were others).
void confirmBeforeEnd();
// Forgets every frame kept and the keeper (for tests).
void resetRollback();
