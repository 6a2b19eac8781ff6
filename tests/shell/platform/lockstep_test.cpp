// The lockstep without a network: two sides passing their messages through a link that may lose,
// delay and reorder them merge the same keys at the same ticks; an agreed change of the input
// delay loses and reorders nothing; digests that differ are found; a peer that breaks the rules
// is caught.
#include "shell/platform/online/lockstep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using KeysByTick = std::map<int64_t, std::vector<TypedKey>>;
using MergedByTick = std::map<int64_t, std::vector<MergedKey>>;

// A plain character key, its second member 0. Tests choose different letters for different ticks
// or sides so that a lost or misplaced key shows up in a comparison.
TypedKey key(char c) {
    return TypedKey{static_cast<uint8_t>(c), 0};
}

// One side of the simulation: its lockstep, the keys it types by hand at each tick, its script.
struct SimSide {
    explicit SimSide(Lockstep l) : lockstep(std::move(l)) {}
    Lockstep lockstep;
    // Filed under the tick in which the key is pressed; it takes effect the input delay later.
    // With a delay of 2, a key typed at tick 3 is merged at tick 5.
    KeysByTick typedAt;  // keys typed during the tick
    // Filed under the tick at which the key takes effect, since the input delay does not apply to
    // script keys.
    KeysByTick script;
    // Gets an entry for each tick taken, even one without keys.
    MergedByTick merged;
    int64_t next = 0;  // the tick it enters next
    // Set while the side waits in its tick. Without it a held side would enter the same tick and
    // type the same keys again at every step.
    bool entered = false;
    // The latest message from enterTick or receive, empty while all is well. Later successes do
    // not clear it, and run stops once either side has one.
    std::string fault;
};

// Messages on their way: delivered after `delay` steps, unless lost.
struct InFlight {
    // The step, counted from the start of run, at which the message is handed over; not a
    // remaining delay.
    int due;
    bool toJoiner;
    KeysMessage message;
};

// How a link treats messages, together with the input delay the two sides start with. Loss is a
// probability from 0 to 1 drawn for each message, and the transit time is drawn evenly from
// minDelay to maxDelay, both included.
struct LinkShape {
    const char* name;
    double loss;
    int minDelay;  // in steps; a side takes one step per tick when it is not held
    int maxDelay;
    int delay;  // the input delay
};

// Plays both sides in one thread. Each step lets the host and then the joiner act, then hands over
// the messages that are due. Losses and delays come from one seeded generator, so a failing run
// can be repeated.
class Simulation {
  public:
    Simulation(const LinkShape& link, uint32_t seed)
        : link_(link),
          host_(Lockstep(OnlineSide::Host, link.delay)),
          joiner_(Lockstep(OnlineSide::Joiner, link.delay)),
          random_(seed) {}

    SimSide& host() { return host_; }
    SimSide& joiner() { return joiner_; }

    // Runs until both sides have taken the keys of every tick below `ticks`, or a step limit.
    void run(int64_t ticks, const std::function<void(Simulation&, int)>& eachStep = {}) {
        // 200 steps a tick is far more than the links here need. The bound ends a run in which the
        // sides wait for each other for good; the caller must then check `next` or the merged
        // keys, as run itself reports nothing.
        for (step_ = 0; step_ < ticks * 200; ++step_) {
            // Called before either side acts, so it sees each side as the last step left it. On
            // the first step no tick has been entered, which is why callbacks skip a negative
            // current tick.
            if (eachStep) eachStep(*this, step_);
            advance(host_, true);
            advance(joiner_, false);
            // Comes after both sides have sent, so a message with delay 0 arrives within the same
            // step and can release its receiver at the next one.
            deliver();
            // `next` is one past the last tick taken, so this waits until tick `ticks` itself has
            // been taken as well.
            if (host_.next > ticks && joiner_.next > ticks) return;
            if (!host_.fault.empty() || !joiner_.fault.empty()) return;
        }
    }

  private:
    void send(SimSide& from, bool toJoiner) {
        // A lost message is simply not sent again. The lockstep has to make up for it by repeating
        // unacknowledged keys in its later messages.
        if (chance_(random_) < link_.loss) return;
        std::uniform_int_distribution<int> delay(link_.minDelay, link_.maxDelay);
        // Delays are drawn separately, so messages can overtake each other: sent at step 10 with
        // delay 6 one is due at 16, while the next, sent at step 11 with delay 0, is due at 11.
        flight_.push_back({step_ + delay(random_), toJoiner, from.lockstep.outgoing()});
    }

    // A side enters its next tick as soon as it has taken the keys of the one before, types the
    // keys of that tick by hand, and sends; a held side sends again at every step.
    void advance(SimSide& side, bool isHost) {
        Lockstep& l = side.lockstep;
        if (!side.entered) {
            // A tick without script keys must give an empty list, not an entry added to the map.
            auto script = [&side](int64_t t) {
                auto it = side.script.find(t);
                return it == side.script.end() ? std::vector<TypedKey>{} : it->second;
            };
            std::string fault = l.enterTick(side.next, script);
            if (!fault.empty()) side.fault = fault;
            side.entered = true;
            // Typed only after enterTick, because typeLocalKey counts from the current tick; done
            // earlier, the keys would belong to the tick before.
            if (auto typed = side.typedAt.find(side.next); typed != side.typedAt.end()) {
                for (TypedKey k : typed->second) l.typeLocalKey(k);
            }
        }
        // Sends before asking whether the tick is ready, so that a held side keeps sending. If it
        // stayed silent, one lost message could leave both sides waiting for good. The host's
        // messages go to the joiner, so isHost serves as the direction.
        send(side, isHost);
        // At most one tick is taken per step, even if the keys of several are already there.
        if (l.ready(side.next)) {
            side.merged[side.next] = l.takeMerged(side.next);
            ++side.next;
            side.entered = false;
        }
    }

    void deliver() {
        std::vector<InFlight> later;
        for (auto& f : flight_) {
            // Messages not yet due are kept in the order sent, and those due in the same step are
            // delivered in that order.
            if (f.due > step_) {
                later.push_back(std::move(f));
                continue;
            }
            SimSide& to = f.toJoiner ? joiner_ : host_;
            std::string fault = to.lockstep.receive(f.message);
            if (!fault.empty()) to.fault = fault;
        }
        flight_ = std::move(later);
    }

    LinkShape link_;
    SimSide host_;
    SimSide joiner_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
    std::vector<InFlight> flight_;
    // A member rather than a local of run, because send and deliver measure due times against it.
    int step_ = 0;
};

// A tick that was not taken looks the same here as one without keys, so a test that expects no
// keys must also check how far the side came.
std::vector<MergedKey> mergedAt(const SimSide& side, int64_t tick) {
    auto it = side.merged.find(tick);
    return it == side.merged.end() ? std::vector<MergedKey>{} : it->second;
}

// ---- the same keys at the same ticks on both sides -----------------------------------------

class ThroughALink : public testing::TestWithParam<LinkShape> {};

TEST_P(ThroughALink, BothSidesMergeTheSameKeysAtTheTicksTheyBelongTo) {
    const LinkShape& link = GetParam();
    constexpr int64_t TICKS = 400;
    Simulation sim(link, 20240611);
    // A generator of its own, so that every link shape gets the same choice of keys however many
    // numbers the link draws.
    std::mt19937 keys(7);
    KeysByTick expectedHost, expectedJoiner;
    // Stops 10 ticks early so that the last keys still fall inside the compared range: typed at
    // 389 with the longest delay, 4, they act at 393, below 400.
    for (int64_t t = 0; t < TICKS - 10; ++t) {
        if (keys() % 3 == 0) {
            TypedKey k = key(static_cast<char>('a' + keys() % 26));
            sim.host().typedAt[t].push_back(k);
            // The merge belongs to the tick of typing plus the input delay, whatever the link
            // does: slowness may hold the sides but must not move a key.
            expectedHost[t + link.delay].push_back(k);
        }
        if (keys() % 4 == 0) {
            TypedKey k = extendedKey("HPKM"[keys() % 4]);
            sim.joiner().typedAt[t].push_back(k);
            expectedJoiner[t + link.delay].push_back(k);
        }
        if (t % 50 == 5) {
            // A script's keys come at their own tick, beside the typed ones.
            sim.host().script[t].push_back(key('1'));
            expectedHost[t].push_back(key('1'));
            sim.joiner().script[t].push_back(key('2'));
            expectedJoiner[t].push_back(key('2'));
        }
    }
    sim.run(TICKS);
    ASSERT_EQ(sim.host().fault, "");
    ASSERT_EQ(sim.joiner().fault, "");
    ASSERT_GT(sim.host().next, TICKS);
    ASSERT_GT(sim.joiner().next, TICKS);
    for (int64_t t = 0; t < TICKS; ++t) {
        std::vector<MergedKey> expected;
        // Typed keys before script keys, the host's before the joiner's.
        std::vector<TypedKey> h = expectedHost[t], j = expectedJoiner[t];
        // The digits 1 and 2 mark script keys, since typed ones are letters or arrows here. The
        // partition is stable because keys of the same kind must keep their order.
        auto scriptLast = [](std::vector<TypedKey>& v) {
            std::stable_partition(v.begin(), v.end(), [](TypedKey k) {
                return !(k.character == '1' || k.character == '2');
            });
        };
        scriptLast(h);
        scriptLast(j);
        for (TypedKey k : h) expected.push_back({OnlineSide::Host, k});
        for (TypedKey k : j) expected.push_back({OnlineSide::Joiner, k});
        ASSERT_EQ(mergedAt(sim.host(), t), expected) << "host, tick " << t;
        ASSERT_EQ(mergedAt(sim.joiner(), t), expected) << "joiner, tick " << t;
    }
}

// Transit is in steps, the last number is the input delay in ticks. SlowDelay1 and LongDelay4 take
// longer in transit than the input delay covers, 3 steps against 1 tick and at least 8 against 4,
// so the sides are held again and again. Jittery and HalfLost let messages overtake each other.
INSTANTIATE_TEST_SUITE_P(
    Links, ThroughALink,
    testing::Values(LinkShape{"Perfect", 0.0, 0, 0, 1}, LinkShape{"SlowDelay1", 0.0, 3, 3, 1},
                    LinkShape{"Jittery", 0.0, 0, 6, 2}, LinkShape{"TenPercentLoss", 0.10, 1, 4, 2},
                    LinkShape{"HalfLost", 0.5, 0, 8, 3}, LinkShape{"LongDelay4", 0.05, 8, 12, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lockstep, ASideTypesAtMostFifteenKeysATick) {
    Simulation sim(LinkShape{"", 0, 0, 0, 2}, 1);
    // 40 keys typed at tick 3 with delay 2 are due at tick 5, where 15 may be merged. The script
    // keys below meet the same limit at their own tick, 9.
    for (int i = 0; i < 40; ++i) sim.host().typedAt[3].push_back(key('a'));
    for (int i = 0; i < 40; ++i) sim.joiner().script[9].push_back(key('b'));
    sim.run(20);
    EXPECT_EQ(mergedAt(sim.host(), 5).size(), static_cast<size_t>(MAX_KEYS_PER_TICK));
    EXPECT_EQ(mergedAt(sim.joiner(), 9).size(), static_cast<size_t>(MAX_KEYS_PER_TICK));
}

TEST(Lockstep, WaitsForTheOtherSidesKeysAndNeverGuesses) {
    Lockstep host(OnlineSide::Host, 2);
    EXPECT_EQ(host.enterTick(0, {}), "");
    EXPECT_FALSE(host.ready(0));
    // Taking a tick that is not ready gives nothing and moves nothing on: the last taken tick
    // stays -1, so tick 0 can still be taken later.
    EXPECT_TRUE(host.takeMerged(0).empty());
    EXPECT_EQ(host.takenTick(), -1);
    Lockstep joiner(OnlineSide::Joiner, 2);
    EXPECT_EQ(joiner.enterTick(0, {}), "");
    // At tick t with delay d a side's keys are final up to tick t + d - 1, as anything typed now
    // acts at t + d. The joiner's message from tick 0 with delay 2 therefore settles ticks 0 and
    // 1, but not 2.
    EXPECT_EQ(host.receive(joiner.outgoing()), "");
    EXPECT_TRUE(host.ready(0));
    EXPECT_TRUE(host.ready(1));
    EXPECT_FALSE(host.ready(2));
}

// ---- a match played ahead of the other side's keys -------------------------------------------

TEST(Lockstep, PlayedAheadOwnKeysActAtTheNextTickAndTheOtherSidesArePredictedUntilTheyCome) {
    Lockstep host(OnlineSide::Host, 3);
    Lockstep joiner(OnlineSide::Joiner, 3);
    for (Lockstep* side : {&host, &joiner}) {
        ASSERT_EQ(side->enterTick(0, {}), "");
        // Set after tick 0 was entered, when the delay of 3 had already made ticks 0 to 2 final;
        // those cannot take keys any more.
        side->setOwnKeyDelay(1);
    }
    ASSERT_EQ(joiner.receive(host.outgoing()), "");
    ASSERT_EQ(host.receive(joiner.outgoing()), "");
    // The keys of ticks 1 and 2 were final at tick 0 (delay 3): the first key played ahead goes
    // to tick 3, the next ones to the tick after the one they are typed in.
    for (int64_t tick = 1; tick <= 5; ++tick) {
        ASSERT_EQ(host.enterTick(tick, {}), "");
        ASSERT_EQ(joiner.enterTick(tick, {}), "");
        host.typeLocalKey(key(static_cast<char>('a' + tick)));
        joiner.typeLocalKey(key(static_cast<char>('A' + tick)));
    }
    // With an own delay of 1 a key typed in tick 5 acts at 6, so tick 5 is the last one that is
    // final. Without playing ahead it would be 7.
    EXPECT_EQ(host.localFinalTick(), 5);
    bool predicted = false;
    // The host has heard from the joiner only at tick 0, so tick 5 shows its own key alone and the
    // flag says that the joiner's part is a prediction.
    EXPECT_EQ(host.keysOf(5, predicted), (std::vector<MergedKey>{{OnlineSide::Host, key('e')}}));
    EXPECT_TRUE(predicted);
    // One message brings all the joiner's final ticks that the host lacked, 3 to 5, and the
    // prediction gives way to the real key.
    ASSERT_EQ(host.receive(joiner.outgoing()), "");
    EXPECT_EQ(host.keysOf(5, predicted), (std::vector<MergedKey>{{OnlineSide::Host, key('e')},
                                                                 {OnlineSide::Joiner, key('E')}}));
    EXPECT_FALSE(predicted);
    ASSERT_NE(host.remoteKeysOf(3), nullptr);
    // B, typed at tick 1, and C, typed at tick 2, both land on tick 3: B because ticks 1 and 2
    // were closed, C because it is the tick after.
    EXPECT_EQ(*host.remoteKeysOf(3), (std::vector<TypedKey>{key('B'), key('C')}));
    // A null pointer means that the keys are not known yet, unlike an empty list. F was typed for
    // tick 6, which is not final and so was not sent.
    EXPECT_EQ(host.remoteKeysOf(6), nullptr);

    // Taken back to tick 3 and entered again: the keys stay those made final.
    EXPECT_TRUE(host.takeMerged(0).empty());
    EXPECT_TRUE(host.takeMerged(1).empty());
    EXPECT_TRUE(host.takeMerged(2).empty());
    EXPECT_EQ(host.takeMerged(3), (std::vector<MergedKey>{{OnlineSide::Host, key('b')},
                                                          {OnlineSide::Host, key('c')},
                                                          {OnlineSide::Joiner, key('B')},
                                                          {OnlineSide::Joiner, key('C')}}));
    host.rewindTo(3);
    EXPECT_EQ(host.currentTick(), 3);
    // Tick 4 is entered a second time without typing anything, so d must come from what was kept,
    // neither lost nor doubled.
    ASSERT_EQ(host.enterTick(4, {}), "");
    EXPECT_EQ(host.keysOf(4, predicted), (std::vector<MergedKey>{{OnlineSide::Host, key('d')},
                                                                 {OnlineSide::Joiner, key('D')}}));
    EXPECT_EQ(host.keysOf(3, predicted), std::vector<MergedKey>{}) << "tick 3 is taken";

    // Back to the lockstep: the input delay's ticks are made final at once.
    host.setOwnKeyDelay(0);
    // The input delay of 3 counts again: 5 + 3 - 1 = 7, so ticks 6 and 7 become final together.
    ASSERT_EQ(host.enterTick(5, {}), "");
    EXPECT_EQ(host.localFinalTick(), 7);
}

// ---- the input delay -----------------------------------------------------------------------

struct DelayChange {
    const char* name;
    int from;
    int to;
};

class ChangingTheDelay : public testing::TestWithParam<DelayChange> {};

TEST_P(ChangingTheDelay, TakesEffectOnBothSidesAtTheAgreedTickLosingAndReorderingNothing) {
    const DelayChange& c = GetParam();
    Simulation sim(LinkShape{"", 0.2, 0, 5, c.from}, 99);
    std::vector<TypedKey> typedByHost, typedByJoiner;
    for (int64_t t = 0; t < 300; ++t) {
        // One key a tick and side, with the letter moving on each tick, so that a lost, doubled or
        // swapped key breaks the comparison of the whole sequences.
        TypedKey h = key(static_cast<char>('a' + t % 26));
        TypedKey j = key(static_cast<char>('A' + t % 26));
        sim.host().typedAt[t].push_back(h);
        sim.joiner().typedAt[t].push_back(j);
        typedByHost.push_back(h);
        typedByJoiner.push_back(j);
    }
    std::optional<int64_t> agreed;
    std::map<int64_t, int> hostDelay, joinerDelay;
    // 340 ticks leave room for the last keys, typed at tick 299, which act at 303 at the latest.
    sim.run(340, [&](Simulation& s, int) {
        hostDelay[s.host().lockstep.currentTick()] = s.host().lockstep.inputDelay();
        joinerDelay[s.joiner().lockstep.currentTick()] = s.joiner().lockstep.inputDelay();
        if (!agreed && s.host().lockstep.currentTick() >= 100) {
            agreed = s.host().lockstep.changeDelay(c.to);
            // Inside the callback ASSERT leaves only the callback, not the test, so `agreed` is
            // checked again after the run.
            ASSERT_TRUE(agreed);
            EXPECT_FALSE(s.host().lockstep.changeDelay(c.from)) << "a second change while pending";
        }
    });
    ASSERT_EQ(sim.host().fault, "");
    ASSERT_EQ(sim.joiner().fault, "");
    ASSERT_TRUE(agreed);
    for (auto [tick, d] : hostDelay) {
        if (tick < 0) continue;
        // The new delay must hold from the agreed tick itself, not one tick later, and on the tick
        // before it the old one must still hold.
        EXPECT_EQ(d, tick < *agreed ? c.from : c.to) << "host at tick " << tick;
        if (joinerDelay.contains(tick)) {
            EXPECT_EQ(joinerDelay[tick], d) << "joiner, tick " << tick;
        }
    }
    // Every typed key arrives once, in the order typed, on both sides.
    for (const SimSide* side : {&sim.host(), &sim.joiner()}) {
        std::vector<TypedKey> fromHost, fromJoiner;
        for (const auto& [tick, keys] : side->merged) {
            for (const MergedKey& k : keys) {
                (k.side == OnlineSide::Host ? fromHost : fromJoiner).push_back(k.key);
            }
        }
        // Shortening from 4 to 1 is the hard case. A key typed just before the agreed tick is due
        // 3 ticks after it, while one typed at the agreed tick would be due 1 tick after it; the
        // later key must not overtake the earlier.
        EXPECT_EQ(fromHost, typedByHost);
        EXPECT_EQ(fromJoiner, typedByJoiner);
    }
    // Keys typed after the change take effect the new delay later.
    EXPECT_EQ(mergedAt(sim.host(), 250 + c.to).at(0).key, typedByHost[250]);
}

INSTANTIATE_TEST_SUITE_P(Delays, ChangingTheDelay,
                         testing::Values(DelayChange{"Longer", 1, 4}, DelayChange{"Shorter", 4, 1},
                                         DelayChange{"OneMore", 2, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lockstep, OnlyTheHostChangesTheDelayAndOnlyWithinOneToFour) {
    Lockstep joiner(OnlineSide::Joiner, 2);
    // 3 is a valid delay and differs from the current one, so the refusal can come only from the
    // side.
    EXPECT_FALSE(joiner.changeDelay(3));
    Lockstep host(OnlineSide::Host, 2);
    ASSERT_EQ(host.enterTick(0, {}), "");
    EXPECT_FALSE(host.changeDelay(0));
    EXPECT_FALSE(host.changeDelay(5));
    // Changing to the delay already in use is refused as well, so an accepted change is a real
    // one.
    EXPECT_FALSE(host.changeDelay(2));
    EXPECT_TRUE(host.changeDelay(3));
}

TEST(InputDelay, IsChosenFromTheRoundTrip) {
    // The answer rises with the round trip and stays within the 1 to 4 that changeDelay accepts:
    // 5000 still gives 4.
    EXPECT_EQ(chooseInputDelay(0.2), 1);
    EXPECT_EQ(chooseInputDelay(5), 2);
    EXPECT_EQ(chooseInputDelay(20), 2);
    EXPECT_EQ(chooseInputDelay(70), 2);
    EXPECT_EQ(chooseInputDelay(100), 3);
    EXPECT_EQ(chooseInputDelay(200), 4);
    EXPECT_EQ(chooseInputDelay(5000), 4);
}

// ---- desyncs ----------------------------------------------------------------------------------

TEST(Lockstep, DigestsThatDifferAreFoundOnBothSidesAtTheirTick) {
    Simulation sim(LinkShape{"", 0.3, 0, 4, 2}, 5);
    sim.run(200, [](Simulation& s, int) {
        for (SimSide* side : {&s.host(), &s.joiner()}) {
            const int64_t t = side->lockstep.currentTick();
            // Stores the tick plus one, because a side not yet in the map reads as 0. With the
            // plain tick, tick 0 would look recorded already. The check is needed as a held side
            // is seen at the same tick for several steps.
            static std::map<const SimSide*, int64_t> recorded;
            if (t < 0 || t % DIGEST_INTERVAL != 0 || recorded[side] == t + 1) continue;
            recorded[side] = t + 1;
            // The joiner's digest is off by one from tick 120 on, a multiple of the interval, so
            // 120 is the first digest that differs.
            const bool apart = side == &s.joiner() && t >= 120;
            side->lockstep.recordLocalDigest(t, static_cast<StateDigest>(t * 31 + (apart ? 1 : 0)));
        }
    });
    // Differing digests are not a fault of the peer: receive reports nothing, and the difference
    // is read from desyncTick, which keeps the first tick although later digests differ too.
    EXPECT_EQ(sim.host().fault, "");
    EXPECT_EQ(sim.host().lockstep.desyncTick(), 120);
    EXPECT_EQ(sim.joiner().lockstep.desyncTick(), 120);
}

TEST(Lockstep, EqualDigestsAreMatchedAndForgotten) {
    Simulation sim(LinkShape{"", 0.1, 0, 3, 2}, 6);
    // Starts at -1 so that tick 0 counts as not yet recorded.
    int64_t lastHost = -1, lastJoiner = -1;
    sim.run(3000, [&](Simulation& s, int) {
        for (auto [side, last] : {std::pair{&s.host(), &lastHost}, {&s.joiner(), &lastJoiner}}) {
            const int64_t t = side->lockstep.currentTick();
            if (t < 0 || t % DIGEST_INTERVAL != 0 || *last == t) continue;
            *last = t;
            side->lockstep.recordLocalDigest(t, static_cast<StateDigest>(t));
        }
    });
    // Over 3000 ticks each side records more than 370 digests. If matched ones were not cleared
    // away, the limit on late digests would end the run with a fault.
    EXPECT_EQ(sim.host().fault, "");
    EXPECT_EQ(sim.joiner().fault, "");
    EXPECT_FALSE(sim.host().lockstep.desyncTick());
    EXPECT_GT(sim.host().next, 3000);
}

// ---- a peer that breaks the rules --------------------------------------------------------------

// Both sides at tick 100 with delay 2: each has the other's keys of ticks 0 to 101 and has
// digested every eighth tick up to 96.
struct Started {
    Lockstep host{OnlineSide::Host, 2};
    Lockstep joiner{OnlineSide::Joiner, 2};
    // Uses EXPECT because ASSERT cannot be used in a constructor. Both digests are recorded before
    // the messages go out, and the ticks are taken after both were received, since tick 0 is not
    // ready before.
    Started() {
        for (int64_t t = 0; t <= 100; ++t) {
            EXPECT_EQ(joiner.enterTick(t, {}), "");
            EXPECT_EQ(host.enterTick(t, {}), "");
            if (t % DIGEST_INTERVAL == 0) {
                host.recordLocalDigest(t, 1);
                joiner.recordLocalDigest(t, 1);
            }
            EXPECT_EQ(host.receive(joiner.outgoing()), "");
            EXPECT_EQ(joiner.receive(host.outgoing()), "");
            host.takeMerged(t);
            joiner.takeMerged(t);
        }
    }
};

KeysMessage emptyTicks(const Started& s, uint32_t first, int count) {
    // Starts from a message the joiner would really send, so its acknowledgements and digests are
    // valid and only the ticks are invented. They run from first to first + count - 1: 118 with 15
    // gives 118 to 132.
    KeysMessage m = s.joiner.outgoing();
    m.firstTick = first;
    m.ticks.assign(static_cast<size_t>(count), {});
    return m;
}

struct Hostile {
    const char* name;
    // Changes a good message in one respect, so the fault can be traced to that change.
    std::function<void(KeysMessage&)> spoil;
    const char* says;
};

class HostilePeer : public testing::TestWithParam<Hostile> {};

TEST_P(HostilePeer, IsCaughtWithAMessage) {
    Started s;
    // Taken after the setup has settled, so sent as it is this message would be accepted.
    KeysMessage m = s.joiner.outgoing();
    GetParam().spoil(m);
    const std::string fault = s.host.receive(m);
    EXPECT_NE(fault.find(GetParam().says), std::string::npos) << fault;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, HostilePeer,
    testing::Values(Hostile{"AGap",
                            [](KeysMessage& m) {
                                // The host knows the keys up to tick 101, so the next must be
                                // those of 102. Accepting 110 would leave a hole that no later
                                // check fills.
                                m.firstTick = 110;
                                m.ticks = {{}};
                            },
                            "came before the keys of tick 102"},
                    Hostile{"FarPast",
                            [](KeysMessage& m) {
                                // One tick older than the oldest that is still compared, 38.
                                m.firstTick = 37;
                                m.ticks = {{}};
                            },
                            "tick 37, long past"},
                    Hostile{"AckOfKeysNeverSent", [](KeysMessage& m) { m.keysAck = 500; },
                            "acknowledges keys of tick 499, which this side has not sent"},
                    Hostile{"TwoKeySetsForATick",
                            [](KeysMessage& m) {
                                // Tick 90 was sent without keys before, and a tick once sent may
                                // not change, or the two sides could already have played different
                                // keys.
                                m.firstTick = 90;
                                m.ticks = {{TypedKey{'x', 0}}};
                            },
                            "two different sets of keys for tick 90"},
                    Hostile{"DigestOffTheGrid",
                            [](KeysMessage& m) {
                                // 108 is 13 * 8 + 4, so it lies between two digest ticks.
                                m.digests = {{108, 1}};
                            },
                            "not a multiple of 8"},
                    Hostile{"DigestGap",
                            [](KeysMessage& m) {
                                // The last digest received is that of tick 96, so 104 must come
                                // before 112.
                                m.digests = {{112, 1}};
                            },
                            "came before the one of tick 104"},
                    Hostile{"DigestAckOfNothing", [](KeysMessage& m) { m.digestAck = 800; },
                            "acknowledges a state digest of tick 800"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lockstep, KeysAreTakenUpTo32TicksAheadAndNoFurther) {
    Started s;
    // Keys of ticks 102 to 132 are within reach of a side at tick 100; 133 is not.
    EXPECT_EQ(s.host.receive(emptyTicks(s, 102, 16)), "");
    EXPECT_EQ(s.host.receive(emptyTicks(s, 118, 15)), "");
    EXPECT_EQ(s.host.remoteKnownTick(), 132);
    // 132 is the receiving side's tick plus 32. Tick 133 follows without a gap, so the distance
    // alone makes it fail.
    const std::string fault = s.host.receive(emptyTicks(s, 133, 1));
    EXPECT_NE(fault.find("tick 133, far ahead of this side's tick 100"), std::string::npos)
        << fault;
}

TEST(Lockstep, DigestsAreTakenUpTo32TicksAheadAndNoFurther) {
    Started s;
    KeysMessage m = s.joiner.outgoing();
    m.digests = {{104, 1}, {112, 1}};
    EXPECT_EQ(s.host.receive(m), "");
    m.digests = {{120, 1}, {128, 1}};
    EXPECT_EQ(s.host.receive(m), "");
    // The digests up to 128 lie within 100 + 32 = 132, and the next on the grid, 136, does not. It
    // follows 128 directly, so the refusal is not for a gap.
    m.digests = {{136, 1}};
    const std::string fault = s.host.receive(m);
    EXPECT_NE(fault.find("digest of tick 136, far ahead"), std::string::npos) << fault;
}

TEST(Lockstep, KeysRepeatedFrom64TicksBackAreComparedAndOlderOnesRefused) {
    Started s;
    // Ticks 38 to 101 are the 64 latest known ones. These repeats are empty like the originals, so
    // they compare equal; starting one tick earlier is refused although the other 15 ticks are in
    // range.
    EXPECT_EQ(s.host.receive(emptyTicks(s, 38, 16)), "");
    EXPECT_NE(s.host.receive(emptyTicks(s, 37, 16)), "");
}

TEST(Lockstep, ThousandsOfRepeatedMessagesKeepNothingNew) {
    Started s;
    // The same message again and again is normal on a link that loses some, so it must be neither
    // a fault nor a step forward.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(s.host.receive(s.joiner.outgoing()), "");
    EXPECT_EQ(s.host.remoteKnownTick(), 101);
    EXPECT_EQ(s.host.takenTick(), 100);
}

TEST(Lockstep, APeerThatAcknowledgesNothingIsCaughtBeforeItsKeysPileUp) {
    Lockstep host(OnlineSide::Host, 2);
    Lockstep joiner(OnlineSide::Joiner, 2);
    std::string fault;
    for (int64_t t = 0; t < 200 && fault.empty(); ++t) {
        fault = host.enterTick(t, {});
        EXPECT_EQ(joiner.enterTick(t, {}), "");
        KeysMessage m = joiner.outgoing();
        // An acknowledgement names the first tick still wanted, so 0 says that no keys have
        // arrived.
        m.keysAck = 0;  // never acknowledges the host's keys
        // Skipped once entering the tick has failed, so that the first fault is not overwritten by
        // a later empty result.
        if (fault.empty()) fault = host.receive(m);
        joiner.receive(host.outgoing());
        host.takeMerged(t);
        joiner.takeMerged(t);
    }
    EXPECT_NE(fault.find("acknowledged none of this side's keys since tick 0"), std::string::npos)
        << fault;
    // The fault must come no later than tick KEYS_BEHIND_LIMIT, which bounds how many
    // unacknowledged ticks the host has to keep.
    EXPECT_LT(host.currentTick(), KEYS_BEHIND_LIMIT + 1);
}

TEST(Lockstep, APeerThatSendsNoDigestsIsCaught) {
    Lockstep host(OnlineSide::Host, 2);
    Lockstep joiner(OnlineSide::Joiner, 2);
    std::string fault;
    int64_t t = 0;
    for (; t < 1000 && fault.empty(); ++t) {
        fault = host.enterTick(t, {});
        // Only the host records digests, so the joiner's messages carry none and the digest of
        // tick 0 is the first one overdue.
        if (t % DIGEST_INTERVAL == 0) host.recordLocalDigest(t, 7);
        EXPECT_EQ(joiner.enterTick(t, {}), "");
        if (fault.empty()) fault = host.receive(joiner.outgoing());
        joiner.receive(host.outgoing());
        host.takeMerged(t);
        joiner.takeMerged(t);
    }
    EXPECT_NE(fault.find("sent no state digest of tick 0"), std::string::npos) << fault;
    // The loop adds one after the pass that failed, so t - 1 is the tick of the fault: the first
    // at which tick 0 lies more than DIGEST_LATE_LIMIT behind.
    EXPECT_EQ(t - 1, DIGEST_LATE_LIMIT + 1);
}

TEST(Lockstep, AJoinerRefusesADelayChangeAtATickItHasPassed) {
    Started s;
    KeysMessage m = s.host.outgoing();
    // The joiner is at tick 100 and has played tick 90 with the old delay, so it could not apply
    // the change where the host does.
    m.delayFrom = 90;
    m.delay = 3;
    const std::string fault = s.joiner.receive(m);
    EXPECT_NE(fault.find("at tick 90, which this side has passed"), std::string::npos) << fault;
    KeysMessage same = s.host.outgoing();
    // Here the delay differs but no new start tick is given. The message says "from 2", so the
    // change refused above has left the joiner's delay as it was.
    same.delay = 4;
    EXPECT_NE(s.joiner.receive(same).find("changed from 2 to 4"), std::string::npos);
}

}  // namespace
