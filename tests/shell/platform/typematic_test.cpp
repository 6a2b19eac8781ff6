// The PC's typematic repeat, as every backend makes it: the key pressed last repeats, first after
// 500 ms, then every 91.743 ms (10.9 a second), until it is released or another key goes down.
#include "shell/platform/machine/typematic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TypematicTime at(microseconds t) {
    return TypematicTime{} + t;
}

// What a backend does between its looks at the device: type every repeat due.
std::string repeatsBy(Typematic& typematic, microseconds t) {
    std::string typed;
    while (auto key = typematicRepeat(typematic, at(t))) typed += static_cast<char>(key->character);
    return typed;
}

TEST(Typematic, TheFirstRepeatComesAfter500MsThenOneEvery91743Us) {
    Typematic typematic;
    typematicPress(typematic, TypedKey{'a', 0}, 4, at(milliseconds(0)));
    EXPECT_EQ(repeatsBy(typematic, microseconds(499999)), "");
    EXPECT_EQ(repeatsBy(typematic, microseconds(500000)), "a");
    EXPECT_EQ(repeatsBy(typematic, microseconds(591742)), "");
    EXPECT_EQ(repeatsBy(typematic, microseconds(591743)), "a");
    EXPECT_EQ(repeatsBy(typematic, microseconds(683486)), "a");
}

TEST(Typematic, RepeatsDueWhileNobodyLookedComeAllAtOnce) {
    // Held 2 s: the repeats at 500 ms + k x 91.743 ms up to 2 s, 17 of them, so the press and its
    // repeats type 18 keys, 10.9 a second after the first half second.
    Typematic typematic;
    typematicPress(typematic, TypedKey{'x', 0}, 27, at(milliseconds(0)));
    EXPECT_EQ(repeatsBy(typematic, microseconds(2000000)), std::string(17, 'x'));
    EXPECT_EQ(repeatsBy(typematic, microseconds(2000000)), "");
}

// A sequence of what happens at the keyboard, and the repeats looked for every millisecond.
struct Step {
    enum Kind { Press, Release, OtherKeyDown, Pause } kind;
    int ms;
    int heldKey;
    char character = 0;
    int stoodMs = 0;  // a pause: the PC stood still this long
};

struct RepeatCase {
    const char* name;
    std::vector<Step> steps;
    int untilMs;
    std::string repeats;
};

class Repeats : public testing::TestWithParam<RepeatCase> {};

TEST_P(Repeats, OnlyTheLastKeyPressedRepeatsUntilReleased) {
    const RepeatCase& c = GetParam();
    Typematic typematic;
    std::string typed;
    size_t next = 0;
    for (int ms = 0; ms <= c.untilMs; ++ms) {
        for (; next < c.steps.size() && c.steps[next].ms == ms; ++next) {
            const Step& step = c.steps[next];
            if (step.kind == Step::Press) {
                typematicPress(typematic, TypedKey{static_cast<uint8_t>(step.character), 0},
                               step.heldKey, at(milliseconds(ms)));
            } else if (step.kind == Step::Release) {
                typematicRelease(typematic, step.heldKey);
            } else if (step.kind == Step::Pause) {
                typematicDelay(typematic, milliseconds(step.stoodMs));
            } else {
                typematicStop(typematic);
            }
        }
        typed += repeatsBy(typematic, milliseconds(ms));
    }
    EXPECT_EQ(typed, c.repeats);
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, Repeats,
    testing::Values(
        // Released before the delay: no repeat.
        RepeatCase{"ReleasedEarly", {{Step::Press, 0, 4, 'a'}, {Step::Release, 499, 4}}, 2000, ""},
        // Held 1 s: repeats at 500, 592, 684, 776, 867 and 959 ms.
        RepeatCase{"HeldOneSecond", {{Step::Press, 0, 4, 'a'}}, 1000, "aaaaaa"},
        // b pressed while a is held: a stops, b repeats after its own delay; releasing a, the
        // older key, does not stop b, and a does not resume when b is released.
        RepeatCase{"TheLastKeyRepeats",
                   {{Step::Press, 0, 4, 'a'},
                    {Step::Press, 1000, 5, 'b'},
                    {Step::Release, 1200, 4},
                    {Step::Release, 2000, 5}},
                   3000,
                   "aaaaaabbbbbb"},
        // Releasing the repeating key stops it even though the older key is still down.
        RepeatCase{"ReleasingTheRepeatingKeyStopsIt",
                   {{Step::Press, 0, 4, 'a'}, {Step::Press, 100, 5, 'b'}, {Step::Release, 700, 5}},
                   2000,
                   "bb"},
        // A key that types nothing of its own (a window command) also ends the repeat.
        RepeatCase{"AnotherKeyDownStopsIt",
                   {{Step::Press, 0, 4, 'a'}, {Step::OtherKeyDown, 600, 9}},
                   2000,
                   "aa"},
        // A pause of 1 s at 550 ms: the repeat due at 592 ms comes at 1592 ms, then on as before.
        RepeatCase{"APauseDelaysTheRepeat",
                   {{Step::Press, 0, 4, 'a'}, {Step::Pause, 550, 0, 0, 1000}},
                   1700,
                   "aaa"},
        // Pressed again after a release: the delay starts over.
        RepeatCase{"PressedAgainWaitsAgain",
                   {{Step::Press, 0, 4, 'a'}, {Step::Release, 550, 4}, {Step::Press, 600, 4, 'c'}},
                   1100,
                   "ac"}),
    [](const testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

}  // namespace
