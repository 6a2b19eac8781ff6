#pragma once
// The lockstep of an online session, without the network: each side's keys of every tick, the
// merge of a tick's keys (the host's first), the input delay and its changes, and the comparison
// of the two sides' state digests. The session feeds it what arrives and sends what it gives.
//
// A key typed during tick t is this side's key of tick t + D (D the input delay): the keys of a
// tick are final when the clock leaves tick t, and travel while the game plays the D - 1 ticks
// in between. A key script knows its keys in advance: its key of tick t is the key of tick t.
// The clock moves to tick T only when both sides' keys of T are in.
//
// Memory stays bounded whatever the other side sends: its keys may reach only a few ticks past
// this side's tick, repeat only recent ticks, and every message is checked before it is kept.
//
// Called by the online session (online.cpp) as its messages arrive and its ticks begin; tested on
// its own through a simulated link.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform/machine/keyboard.h"
#include "shell/platform/online/wire.h"

enum class OnlineSide : uint8_t { Host, Joiner };

// The other side's keys may reach this many ticks past this side's tick; a side that keeps to the
// protocol stays within 2 x MAX_INPUT_DELAY.
constexpr int64_t KEYS_AHEAD_LIMIT = 32;
// Keys of ticks this far before the latest the other side sent are refused, and as many ticks are
// kept to compare repeated keys with.
constexpr int64_t KEYS_BEHIND_LIMIT = 64;
// Every eighth tick each side digests its state.
constexpr int64_t DIGEST_INTERVAL = 8;
// A digest the other side has neither matched nor acknowledged after this many ticks ends the
// session.
constexpr int64_t DIGEST_LATE_LIMIT = 256;

// The input delay for a round trip in milliseconds: the smallest that lets a tick's keys arrive
// before the other side needs them, with room for jitter; 1 only for a round trip under a
// millisecond (one machine, a wired network), where waiting costs less than a millisecond a tick.
int chooseInputDelay(double roundTripMilliseconds);

struct MergedKey {
    OnlineSide side;
    TypedKey key;
    bool operator==(const MergedKey&) const = default;
};

class Lockstep {
  public:
    Lockstep(OnlineSide local, int inputDelay);

    OnlineSide localSide() const { return local_; }
    // The input delay of the current tick.
    int inputDelay() const { return delay_; }
    // -1 before the first tick.
    int64_t currentTick() const { return current_; }

    // A key typed during the current tick: this side's key of tick + D, or of the first tick whose
    // keys are not final yet when the delay has just become shorter. Keys no keyboard types, and
    // keys past the fifteenth of a tick, are dropped. Returns the tick, or -1 for a key dropped.
    int64_t typeLocalKey(TypedKey key);

    // The clock moves to this tick, the next one (0 at first): this side's keys of every tick up
    // to tick - 1 + D become final, with the script's keys of each. "" or what went wrong (the
    // other side acknowledges nothing, or lets a state digest wait too long).
    std::string enterTick(int64_t tick,
                          const std::function<std::vector<TypedKey>(int64_t)>& scriptKeys);
    // Both sides' keys of the tick are in.
    bool ready(int64_t tick) const;
    // The keys of the next tick not yet taken, once ready: the host's first, then the joiner's.
    std::vector<MergedKey> takeMerged(int64_t tick);
    // The last tick whose keys were taken; -1 before.
    int64_t takenTick() const { return taken_; }

    // The host only: the delay changes to d at a tick no key sent so far belongs to, which the
    // joiner learns before its clock can reach it. Returns that tick, or nullopt while a change
    // is pending or for a delay outside 1..4.
    std::optional<int64_t> changeDelay(int d);

    // This side's digest of its state at the tick (a multiple of DIGEST_INTERVAL), in order.
    void recordLocalDigest(int64_t tick, StateDigest digest);
    // The first tick at which the two sides' digests differ.
    std::optional<int64_t> desyncTick() const { return desync_; }

    // A keys message from the other side: "" or why it cannot be right.
    std::string receive(const KeysMessage& message);
    // The keys message to send now; the timing fields are the caller's.
    KeysMessage outgoing() const;

    // ---- a match played ahead of the other side's keys (rollback) ----
    // This side's own keys go to the tick this many ticks after the one they are typed in, in
    // place of the input delay (1 in a match: as at one keyboard); 0: the input delay again.
    void setOwnKeyDelay(int ticks) { ownDelay_ = ticks; }
    int ownKeyDelay() const { return ownDelay_ > 0 ? ownDelay_ : delay_; }
    // The merged keys of a tick whose own keys are final, without taking them: the other side's
    // as received, or none when they have not come yet (predicted is then set).
    std::vector<MergedKey> keysOf(int64_t tick, bool& predicted) const;
    // The other side's keys of a tick after the last taken, once received; nullptr before.
    const std::vector<TypedKey>* remoteKeysOf(int64_t tick) const;
    // The clock is back at this tick (at least the last taken): the ticks after it are entered
    // again, with the keys this side has made final for them already.
    void rewindTo(int64_t tick);

    // For the session's figures.
    int64_t remoteKnownTick() const { return remoteKnown_; }
    int64_t localFinalTick() const { return localFinal_; }
    // The other side has this side's keys of every tick below, and its digests of every tick
    // below.
    int64_t peerAckTick() const { return peerAck_; }
    int64_t peerDigestAckTick() const { return peerDigestAck_; }

  private:
    std::string receiveDelay(const KeysMessage& message);
    std::string receiveDigests(const KeysMessage& message);
    void compareDigests();
    void trim();

    OnlineSide local_;
    int delay_;
    int ownDelay_ = 0;
    int64_t current_ = -1;

    // This side's final keys of ticks localBase_ .. localFinal_.
    std::deque<std::vector<TypedKey>> localKeys_;
    int64_t localBase_ = 0;
    int64_t localFinal_ = -1;
    // Typed keys of ticks past localFinal_.
    std::map<int64_t, std::vector<TypedKey>> typed_;
    // The other side has this side's keys of every tick below.
    int64_t peerAck_ = 0;

    // The other side's keys of ticks remoteBase_ .. remoteKnown_.
    std::deque<std::vector<TypedKey>> remoteKeys_;
    int64_t remoteBase_ = 0;
    int64_t remoteKnown_ = -1;

    int64_t taken_ = -1;

    // The delay schedule: from delayFrom_ on, delayNext_ (the host's latest decision).
    int64_t delayFrom_ = 0;
    int delayNext_;

    // Digests: this side's not yet both compared and acknowledged, the other's not yet compared.
    std::map<int64_t, StateDigest> ownDigests_;
    std::map<int64_t, bool> ownCompared_;
    std::map<int64_t, StateDigest> peerDigests_;
    int64_t peerDigestNext_ = 0;  // the tick of the next digest expected from the other side
    int64_t peerDigestAck_ = 0;   // the other side has this side's digests of every tick below
    int64_t nextOwnDigest_ = 0;   // the tick of this side's next digest
    std::optional<int64_t> desync_;
};
