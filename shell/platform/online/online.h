#pragma once
// Online play: two machines play one game as if at one keyboard. Each runs the whole program; the
// keys the two players type are merged tick by tick, the host's first, into the one keyboard
// buffer, and the clock moves to a tick only when both sides' keys of that tick are in, so both
// compute the same frames. The messages are wire.h's, the lockstep
// lockstep.h's, the transport ENet's (online/enet/transport.cpp); this is the session that joins
// them to the clock, the keyboard, the window and the files.
//
// Called by runGrall as a --host or --join run starts and ends, by the clock's hooks as each tick
// begins and at each real wait, by the keyboard's hooks for a device's keys, and by the platform as
// it resets.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/font.h"
#include "shell/platform/machine/keyboard.h"
#include "shell/platform/online/wire.h"

enum class OnlineRole { None, Host, Join };

struct OnlineConfig {
    OnlineRole role = OnlineRole::None;
    // Host: the address to wait on, "" for every address of this machine. Join: the host. Through
    // a relay: the relay.
    std::string address;
    uint16_t port = 0;
    // The two sides meet at a relay (address, port) rather than the joiner reaching the host: the
    // host opens a room there, the joiner joins it by its code.
    bool throughRelay = false;
    std::string roomCode;  // a joiner's through a relay, upper case
    // What the handshake compares, the --version text ("grall 1.0.0 (commit 0123456789ab)");
    // GRALL_FAKE_VERSION, when set, stands in for it, so that tests can make two builds of one
    // program look different.
    std::string programVersion;
    std::filesystem::path figuresFile;  // the session's figures as JSON; empty: none
};

// ---- for the program ------------------------------------------------------------------------

// Waits for the other player (host) or connects to it (join), and agrees with it on the program
// version, the sprite sheets and the settings; the joiner plays with the host's Defaults.set and
// neither reads nor writes its own. Ends the program with a message when that fails, or with
// status 0 when the player cancels with Esc. Returns the seed of the session, the host's.
uint64_t startOnlineSession(const OnlineConfig& config, uint64_t hostSeed);
// Playing: the handshake is over and the clock follows the lockstep.
bool onlineSessionActive();
// From the start of the handshake to the end of the session: the keyboard's keys go to it.
bool onlineSessionOpen();
// The lines a session's recording starts with (comments: who played, the host's settings).
std::string onlineRecordingNote();
// Appends the game's own state (players, shots, items, globals) to the digest's bytes, at the
// ticks whose state the two sides compare.
void setOnlineStateSource(std::function<void(std::string&)> source);
// The line for a game that ends normally because the other player pressed Esc ("the other
// player left at tick N"), or nothing.
std::string onlineLeavingLine(int status);
// The run is over: tells the other side why (after its keys have arrived, for an ordinary end),
// writes the figures and closes the connection. Returns why the figures could not be written, or
// nothing.
std::string stopOnlineSession(int status);

// ---- for the clock and the keyboard ---------------------------------------------------------

// The clock reaches the tick: this side's keys up to tick - 1 + D go out, then the clock is held
// until the other side's keys of the tick are in; the merged keys of the tick are then typed
// into the keyboard buffer, each side's translated to its own player's keys while the game has
// set player keys (setPlayerKeys). A desync, a broken or vanished peer end the program.
void onlineEnterTick(int64_t tick);
// A key the local keyboard typed: sent as this side's key of a later tick.
void onlineTypeLocalKey(TypedKey key);
// A wait of the paced clock (--clock real) in a session, at most this long: the network is
// serviced meanwhile, the other side's keys taken and this side's resent. The first wait of a
// pacing lets the window show what the game drew.
void onlineWaitRealTime(ClockTime longest, bool first);

// ---- for a match played ahead of the other side's keys (rollback.cpp) -------------------------

// A match is in play or over (for the figures of the keys' way to the picture).
void onlineMatchInPlay(bool inPlay);
// A session plays and is not ending: a match may be played ahead.
bool onlineRollbackAvailable();
// From now on this side's own keys act at the next tick and the other side's keys not yet
// received are predicted as none, the clock held only past the prediction window; until
// onlineEndRollback, when the lockstep takes over again.
void onlineBeginRollback();
void onlineEndRollback();
// What the network brought taken in: the last tick whose keys of both sides are known.
int64_t onlineKnownTick();
// The first tick after `after`, up to upTo, whose other side's keys were predicted and came
// otherwise.
std::optional<int64_t> onlineMispredictedTick(int64_t after, int64_t upTo);
// Holds the clock until both sides' keys of the tick are in.
void onlineHoldUntilKnown(int64_t tick);
// The frames up to the tick are confirmed: their keys are let go.
void onlineConfirmThrough(int64_t tick);
// The frames after the tick were taken back and not played again (the match ended sooner in
// them): the clock enters the ticks after it again.
void onlineRewindTo(int64_t tick);
// A rollback played this many ticks again in this many seconds (for the figures).
void onlineNoteRollback(int64_t ticksReplayed, double seconds);

// ---- what the handshake compares (for tests' own peers too) ---------------------------------

// Every sprite sheet of the folder under its name as the game looks it up (any case, blanks
// before the dot ignored), with the character shapes in use: SHA-256.
DataDigest sheetsDigest(const std::filesystem::path& folder, const RomFont& font);
// SHA-256 of the settings file's bytes.
DataDigest settingsDigest(std::string_view bytes);

// While the host waits for the other side (and the joiner for the host), the window shows a
// picture of these lines instead of a black screen; what the screen and the palette held before
// comes back before the game starts, so no run's pictures or digests see it. Only a window
// shows it.
void setOnlineWaitingPicture(std::function<void(const std::vector<std::string>& lines)> draw);

// Forgets the session (for tests).
void resetOnlineSession();
