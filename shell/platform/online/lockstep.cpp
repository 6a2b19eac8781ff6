/*
 * Turns two streams of per-tick keys, one from each side, into one merged order that both sides
 * compute alike. Entering a tick makes this side's keys final and appends them to one deque; an
 * incoming message is checked and appends the other side's to a second. A tick present in both can
 * then be taken, in tick order. An outgoing message repeats what is not yet acknowledged, so the
 * next one makes good a lost packet. Faults come back as text, with "" for none, and trimming
 * follows entering, taking and receiving.
 */
#include "shell/platform/online/lockstep.h"

#include <algorithm>
#include <cmath>

#include "shell/platform/machine/clock.h"

namespace {

constexpr double TICK_MILLISECONDS = 1000.0 * TICK_LENGTH / CLOCK_UNITS_PER_SECOND;

// Ticks travel as 32-bit numbers: about seven years of play.
constexpr int64_t LAST_SESSION_TICK = INT64_C(0xFFFFFFFF) - 2 * KEYS_BEHIND_LIMIT;

std::string tickText(int64_t tick) {
    return "tick " + std::to_string(tick);
}

}  // namespace

int chooseInputDelay(double roundTripMilliseconds) {
    if (roundTripMilliseconds < 1.0) return MIN_INPUT_DELAY;
    // A tick's keys leave when the tick ends and are needed D - 1 ticks later: that must cover
    // the way there, with a quarter of the round trip and a millisecond to spare for jitter.
    const double needed = roundTripMilliseconds / 2 + roundTripMilliseconds / 4 + 1.0;
    // With a tick of about 55 ms, a round trip of 40 ms needs 20 + 10 + 1 = 31 ms, so one tick and
    // a delay of 2; one of 80 ms needs 61 ms, so two ticks and a delay of 3.
    const int delay = 1 + static_cast<int>(std::ceil(needed / TICK_MILLISECONDS));
    return std::clamp(delay, MIN_INPUT_DELAY, MAX_INPUT_DELAY);
}

Lockstep::Lockstep(OnlineSide local, int inputDelay)
    : local_(local),
      delay_(std::clamp(inputDelay, MIN_INPUT_DELAY, MAX_INPUT_DELAY)),
      delayNext_(delay_) {}

// Entering tick 10 with a delay of 2 has made keys final up to tick 11, so a key typed now goes to
// tick 12. Had the delay just dropped from 4, tick 12 would be final already and the key would go
// to tick 13.
int64_t Lockstep::typeLocalKey(TypedKey key) {
    if (!keyToWire(key)) return -1;
    // Never before a key typed earlier, even when the delay has just become shorter.
    int64_t target = std::max(std::max<int64_t>(current_, 0) + ownKeyDelay(), localFinal_ + 1);
    if (!typed_.empty()) target = std::max(target, typed_.rbegin()->first);
    auto& keys = typed_[target];
    if (static_cast<int>(keys.size()) >= MAX_KEYS_PER_TICK) return -1;
    keys.push_back(key);
    return target;
}

std::string Lockstep::enterTick(int64_t tick,
                                const std::function<std::vector<TypedKey>(int64_t)>& scriptKeys) {
    // After rewindTo the next tick is counted from the rewound one, so ticks entered before pass
    // here again.
    if (tick != current_ + 1) {
        return "the clock went from " + tickText(current_) + " to " + tickText(tick);
    }
    if (tick > LAST_SESSION_TICK) return "the session has lasted as long as a session can";
    current_ = tick;
    if (tick >= delayFrom_) delay_ = delayNext_;
    // With a delay of 2, entering tick 0 closes ticks 0 and 1. A delay grown from 2 to 3 closes
    // two ticks at once; a shorter delay or a rewind may close none, so keys once final stay as
    // they are.
    for (int64_t t = localFinal_ + 1; t <= tick - 1 + ownKeyDelay(); ++t) {
        std::vector<TypedKey> keys;
        if (auto typed = typed_.find(t); typed != typed_.end()) {
            keys = std::move(typed->second);
            typed_.erase(typed);
        }
        if (scriptKeys) {
            for (TypedKey key : scriptKeys(t)) {
                if (static_cast<int>(keys.size()) < MAX_KEYS_PER_TICK && keyToWire(key)) {
                    keys.push_back(key);
                }
            }
        }
        // An empty list is stored too: the deque is indexed by tick minus base, so no tick may be
        // missing.
        localKeys_.push_back(std::move(keys));
        localFinal_ = t;
    }
    trim();
    if (localFinal_ + 1 - peerAck_ > KEYS_BEHIND_LIMIT) {
        return "the other side has acknowledged none of this side's keys since " +
               tickText(peerAck_);
    }
    // The map runs from the oldest digest on, so the first one young enough ends the search.
    for (const auto& [digestTick, digest] : ownDigests_) {
        if (tick - digestTick <= DIGEST_LATE_LIMIT) break;
        if (!ownCompared_[digestTick]) {
            return "the other side sent no state digest of " + tickText(digestTick);
        }
        if (digestTick >= peerDigestAck_) {
            return "the other side has acknowledged no state digest since " + tickText(digestTick);
        }
    }
    return "";
}

bool Lockstep::ready(int64_t tick) const {
    return tick <= localFinal_ && tick <= remoteKnown_;
}

std::vector<MergedKey> Lockstep::takeMerged(int64_t tick) {
    std::vector<MergedKey> merged;
    // An empty result stands for a refused tick as well as for one without keys, so the caller
    // must ask ready first.
    if (tick != taken_ + 1 || !ready(tick)) return merged;
    const auto& own = localKeys_[static_cast<size_t>(tick - localBase_)];
    const auto& theirs = remoteKeys_[static_cast<size_t>(tick - remoteBase_)];
    const auto& hostKeys = local_ == OnlineSide::Host ? own : theirs;
    const auto& joinerKeys = local_ == OnlineSide::Host ? theirs : own;
    for (TypedKey key : hostKeys) merged.push_back({OnlineSide::Host, key});
    for (TypedKey key : joinerKeys) merged.push_back({OnlineSide::Joiner, key});
    taken_ = tick;
    trim();
    return merged;
}

std::vector<MergedKey> Lockstep::keysOf(int64_t tick, bool& predicted) const {
    std::vector<MergedKey> merged;
    predicted = false;
    if (tick <= taken_ || tick < localBase_ || tick > localFinal_) return merged;
    static const std::vector<TypedKey> NONE;
    const auto& own = localKeys_[static_cast<size_t>(tick - localBase_)];
    const std::vector<TypedKey>* theirs = remoteKeysOf(tick);
    if (!theirs) {
        predicted = true;
        theirs = &NONE;
    }
    const auto& hostKeys = local_ == OnlineSide::Host ? own : *theirs;
    const auto& joinerKeys = local_ == OnlineSide::Host ? *theirs : own;
    for (TypedKey key : hostKeys) merged.push_back({OnlineSide::Host, key});
    for (TypedKey key : joinerKeys) merged.push_back({OnlineSide::Joiner, key});
    return merged;
}

// The pointer leads into the deque: keys appended later leave it valid, but taking the tick lets
// trim destroy what it points to.
const std::vector<TypedKey>* Lockstep::remoteKeysOf(int64_t tick) const {
    if (tick <= taken_ || tick < remoteBase_ || tick > remoteKnown_) return nullptr;
    return &remoteKeys_[static_cast<size_t>(tick - remoteBase_)];
}

// Only the clock moves back: localFinal_ and the stored keys stay, so entering a tick again cannot
// change keys the other side may already have.
void Lockstep::rewindTo(int64_t tick) {
    current_ = std::clamp(tick, taken_, current_);
}

std::optional<int64_t> Lockstep::changeDelay(int d) {
    if (local_ != OnlineSide::Host || d < MIN_INPUT_DELAY || d > MAX_INPUT_DELAY) {
        return std::nullopt;
    }
    if (delayFrom_ > current_ || d == delay_) return std::nullopt;
    // The joiner can enter a tick once it has the host's keys of the tick before. Every key sent
    // so far belongs to a tick before that one, so the message that lets the joiner enter this
    // tick carries the change too.
    delayFrom_ = std::max<int64_t>(current_, 0) + delay_ + 1;
    // At tick 10 with a delay of 2 the change starts at tick 13, and until that tick is entered
    // another change is refused.
    delayNext_ = d;
    return delayFrom_;
}

void Lockstep::recordLocalDigest(int64_t tick, StateDigest digest) {
    ownDigests_[tick] = digest;
    ownCompared_[tick] = false;
    nextOwnDigest_ = tick + DIGEST_INTERVAL;
    compareDigests();
}

void Lockstep::compareDigests() {
    for (auto it = peerDigests_.begin(); it != peerDigests_.end();) {
        auto own = ownDigests_.find(it->first);
        // This side has not recorded its digest of that tick yet; the entry waits for
        // recordLocalDigest.
        if (own == ownDigests_.end()) {
            ++it;
            continue;
        }
        if (own->second != it->second && (!desync_ || it->first < *desync_)) desync_ = it->first;
        ownCompared_[it->first] = true;
        it = peerDigests_.erase(it);
    }
}

// Messages repeat the schedule, so an older tick is ignored, the same tick must name the same
// delay, and a newer one is accepted only while still ahead of the clock, since ticks already
// entered used the old delay.
std::string Lockstep::receiveDelay(const KeysMessage& m) {
    // The host decides; what the joiner repeats back changes nothing.
    if (local_ == OnlineSide::Host) return "";
    const int64_t from = m.delayFrom;
    if (from < delayFrom_) return "";  // an older message, overtaken on the way
    if (from == delayFrom_) {
        if (m.delay != delayNext_) {
            return "the host's input delay from " + tickText(from) + " changed from " +
                   std::to_string(delayNext_) + " to " + std::to_string(m.delay);
        }
        return "";
    }
    if (from <= current_) {
        return "the host changed the input delay at " + tickText(from) +
               ", which this side has passed";
    }
    delayFrom_ = from;
    delayNext_ = m.delay;
    return "";
}

std::string Lockstep::receiveDigests(const KeysMessage& m) {
    // The acknowledgement names the next digest wanted, hence a multiple of 8 no greater than the
    // tick of this side's next digest.
    if (m.digestAck % DIGEST_INTERVAL != 0 || m.digestAck > nextOwnDigest_) {
        return "the other side acknowledges a state digest of " + tickText(m.digestAck) +
               ", which this side has not sent";
    }
    peerDigestAck_ = std::max<int64_t>(peerDigestAck_, m.digestAck);
    for (const DigestEntry& entry : m.digests) {
        const int64_t tick = entry.tick;
        if (tick % DIGEST_INTERVAL != 0) {
            return "the other side sent a state digest of " + tickText(tick) +
                   ", not a multiple of " + std::to_string(DIGEST_INTERVAL);
        }
        // A repeat is checked only while the first copy still waits in peerDigests_; once that was
        // compared, the repeat is skipped.
        if (tick < peerDigestNext_) {
            auto kept = peerDigests_.find(tick);
            if (kept != peerDigests_.end() && kept->second != entry.digest) {
                return "the other side sent two different state digests of " + tickText(tick);
            }
            continue;
        }
        if (tick > peerDigestNext_) {
            return "a state digest of " + tickText(tick) + " came before the one of " +
                   tickText(peerDigestNext_);
        }
        if (tick > std::max<int64_t>(current_, 0) + KEYS_AHEAD_LIMIT) {
            return "the other side sent a state digest of " + tickText(tick) + ", far ahead of " +
                   tickText(current_);
        }
        peerDigests_[tick] = entry.digest;
        peerDigestNext_ += DIGEST_INTERVAL;
    }
    compareDigests();
    return "";
}

std::string Lockstep::receive(const KeysMessage& m) {
    const int64_t first = m.firstTick;
    const int64_t count = static_cast<int64_t>(m.ticks.size());
    const int64_t last = first + count - 1;
    if (first > remoteKnown_ + 1) {
        return "keys of ticks from " + std::to_string(first) + " on came before the keys of " +
               tickText(remoteKnown_ + 1);
    }
    if (count > 0 && last > std::max<int64_t>(current_, 0) + KEYS_AHEAD_LIMIT) {
        return "the other side sent keys of " + tickText(last) + ", far ahead of this side's " +
               tickText(current_);
    }
    // With remoteKnown_ at 100 the earliest first tick accepted is 37. trim keeps the ticks from
    // there on, so the check of repeats below cannot index before the deque's front.
    if (first < remoteKnown_ + 1 - KEYS_BEHIND_LIMIT) {
        return "the other side sent keys of " + tickText(first) + ", long past (its keys up to " +
               tickText(remoteKnown_) + " are in)";
    }
    if (m.keysAck > localFinal_ + 1) {
        return "the other side acknowledges keys of " + tickText(int64_t{m.keysAck} - 1) +
               ", which this side has not sent";
    }
    if (std::string fault = receiveDelay(m); !fault.empty()) return fault;
    if (std::string fault = receiveDigests(m); !fault.empty()) return fault;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t tick = first + i;
        const auto& keys = m.ticks[static_cast<size_t>(i)];
        if (tick <= remoteKnown_) {
            if (remoteKeys_[static_cast<size_t>(tick - remoteBase_)] != keys) {
                return "the other side sent two different sets of keys for " + tickText(tick);
            }
            continue;
        }
        remoteKeys_.push_back(keys);
        remoteKnown_ = tick;
    }
    // Messages can overtake one another, so an older acknowledgement must not move peerAck_ back.
    peerAck_ = std::max<int64_t>(peerAck_, m.keysAck);
    trim();
    return "";
}

// With peerAck_ at 10 and keys final up to tick 12, the message carries ticks 10, 11 and 12. trim
// keeps the ticks from peerAck_ on, so the index stays inside the deque.
KeysMessage Lockstep::outgoing() const {
    KeysMessage m;
    m.firstTick = static_cast<uint32_t>(peerAck_);
    for (int64_t t = peerAck_; t <= localFinal_ && t < peerAck_ + MAX_TICKS_PER_PACKET; ++t) {
        m.ticks.push_back(localKeys_[static_cast<size_t>(t - localBase_)]);
    }
    m.keysAck = static_cast<uint32_t>(remoteKnown_ + 1);
    m.delayFrom = static_cast<uint32_t>(delayFrom_);
    m.delay = static_cast<uint8_t>(delayNext_);
    m.digestAck = static_cast<uint32_t>(peerDigestNext_);
    for (const auto& [tick, digest] : ownDigests_) {
        if (tick < peerDigestAck_) continue;
        if (static_cast<int>(m.digests.size()) == MAX_DIGESTS_PER_PACKET) break;
        m.digests.push_back({static_cast<uint32_t>(tick), digest});
    }
    return m;
}

void Lockstep::trim() {
    // Own keys are needed until they are both acknowledged, for sending again, and taken, for
    // playing, so the smaller bound decides.
    const int64_t keepLocal = std::min(peerAck_, taken_ + 1);
    while (localBase_ < keepLocal && !localKeys_.empty()) {
        localKeys_.pop_front();
        ++localBase_;
    }
    // Taken keys of the other side stay for comparing repeats: with tick 98 taken and keys known
    // up to 100, only ticks below 37 go.
    const int64_t keepRemote = std::min(taken_ + 1, remoteKnown_ + 1 - KEYS_BEHIND_LIMIT);
    while (remoteBase_ < keepRemote && !remoteKeys_.empty()) {
        remoteKeys_.pop_front();
        ++remoteBase_;
    }
    for (auto it = ownDigests_.begin(); it != ownDigests_.end();) {
        if (!ownCompared_[it->first] || it->first >= peerDigestAck_) break;
        ownCompared_.erase(it->first);
        it = ownDigests_.erase(it);
    }
}
