// The random generator: splitmix64 from the seed, u = (z >> 11) x 2^-53, and whole numbers
// floor(n x u); a replay depends on every draw being the same.
#include "shell/platform/machine/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/startup.h"

namespace {

// The generator written out again from its definition, to check the game's against.
struct ReferenceSplitmix {
    uint64_t state;
    uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return std::ldexp(static_cast<double>(next() >> 11), -53); }
};

TEST(Random, TheFirstOutputsForSeed0AreSplitmix64s) {
    // The well-known first outputs of splitmix64 started from 0.
    ReferenceSplitmix reference{0};
    EXPECT_EQ(reference.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(reference.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(reference.next(), 0x06C45D188009454Full);
    seedRandom(0);
    EXPECT_EQ(randomUnit(), std::ldexp(static_cast<double>(0xE220A8397B1DCDAFull >> 11), -53));
    EXPECT_EQ(randomUnit(), std::ldexp(static_cast<double>(0x6E789E6AA1B965F4ull >> 11), -53));
    EXPECT_EQ(randomUnit(), std::ldexp(static_cast<double>(0x06C45D188009454Full >> 11), -53));
}

TEST(Random, UnitsFollowTheDefinitionForAnySeed) {
    for (uint64_t seed :
         {uint64_t{0}, uint64_t{1}, uint64_t{42}, uint64_t{0x9E3779B97F4A7C15ull}, UINT64_MAX}) {
        seedRandom(seed);
        ReferenceSplitmix reference{seed};
        for (int i = 0; i < 2000; ++i) {
            double expected = reference.unit();
            double u = randomUnit();
            ASSERT_EQ(u, expected) << "seed " << seed << ", draw " << i;
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
        }
    }
}

TEST(Random, WholeNumbersAreTheFloorOfNTimesU) {
    for (int n : {1, 2, 3, 7, 40, 50, 75, 150, 32767}) {
        seedRandom(1234);
        ReferenceSplitmix reference{1234};
        for (int i = 0; i < 500; ++i) {
            auto expected =
                static_cast<int16_t>(std::floor(static_cast<double>(n) * reference.unit()));
            int16_t drawn = randomBelow(n);
            ASSERT_EQ(drawn, expected) << "n " << n << ", draw " << i;
            ASSERT_GE(drawn, 0);
            ASSERT_LT(drawn, n);
        }
    }
    seedRandom(5);
    EXPECT_EQ(randomBelow(0), 0);
}

TEST(Random, CountsItsDrawsFromTheSeed) {
    seedRandom(9);
    EXPECT_EQ(randomDrawCount(), 0u);
    randomUnit();
    randomBelow(10);
    randomBelow(0);  // still a draw: the game multiplies whatever it draws
    EXPECT_EQ(randomDrawCount(), 3u);
    seedRandom(9);
    EXPECT_EQ(randomDrawCount(), 0u);
}

TEST(Random, StartingThePlatformSeedsTheGenerator) {
    PlatformConfig config;
    config.seed = 31337;
    startPlatform(config);
    ReferenceSplitmix reference{31337};
    EXPECT_EQ(randomUnit(), reference.unit());
    EXPECT_EQ(randomDrawCount(), 1u);
    resetAllState();
}

}  // namespace
