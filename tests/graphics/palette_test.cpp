// The game palette, entry by entry, as the screens' pictures and the text gradients index it.
#include "graphics/palette.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/startup.h"

namespace {

// One channel of a run of entries: listed levels, or start + step x i for the i-th entry.
struct Channel {
    // An empty list means the start and step apply; once levels are listed, both are ignored.
    int start = 0;
    int step = 0;
    std::vector<int> levels;
    // The index counts from the run's own first entry, not from palette entry 0, so ramp(26, -2)
    // at 3 gives 20. A listed channel is read without a bounds check and needs one level for each
    // entry of its run.
    int at(int i) const {
        return levels.empty() ? start + step * i : levels[static_cast<size_t>(i)];
    }
};

// A step of 0 makes every entry of the run return the same v.
Channel level(int v) {
    return {v, 0, {}};
}
Channel ramp(int start, int step) {
    return {start, step, {}};
}
Channel listed(std::vector<int> levels) {
    return {0, 0, std::move(levels)};
}

// Both ends are inclusive, so a run holds last - first + 1 entries; 31..36 holds six.
struct PaletteRun {
    int first, last;
    Channel red, green, blue;
};

// The whole palette as the game's artists laid it out, 241..255 the adapter's defaults.
const std::vector<PaletteRun>& paletteRuns() {
    // The table is static because callers keep references into it; it is built on the first call
    // and shared by all the tests.
    static const std::vector<PaletteRun> RUNS = {
        {0, 0, level(0), level(0), level(0)},
        {1, 30, ramp(1, 2), ramp(1, 2), ramp(1, 2)},
        {31, 36, level(0), listed({35, 32, 30, 27, 25, 23}), listed({60, 57, 54, 51, 48, 45})},
        {37, 37, level(16), level(59), level(42)},
        {38, 53, level(0), level(0), ramp(20, 2)},
        {54, 60, level(0), level(0), listed({51, 52, 54, 56, 58, 60, 63})},
        {61, 67, level(0), listed({63, 61, 57, 54, 51, 48, 45}),
         listed({48, 44, 41, 37, 33, 30, 26})},
        {68, 83, level(0), listed({62, 58, 54, 50, 48, 45, 42, 40, 37, 34, 31, 29, 27, 25, 23, 20}),
         level(0)},
        {84, 90, ramp(26, -2), ramp(38, -2), level(0)},
        {91, 96, ramp(24, 2), level(5), level(0)},
        {97, 116, ramp(51, -2), ramp(41, -2), level(0)},
        {117, 120, listed({16, 18, 20, 22}), level(3), level(0)},
        {121, 126, level(63), ramp(60, -2), level(0)},
        {127, 150, level(60), ramp(52, -2), level(0)},
        {151, 151, level(63), level(6), level(0)},
        {152, 152, level(63), level(0), level(0)},
        {153, 177, ramp(60, -2), level(0), level(0)},
        {178, 183, level(12), level(0), listed({1, 3, 5, 8, 10, 12})},
        {184, 185, listed({14, 16}), level(0), listed({14, 16})},
        {186, 190, ramp(20, 2), level(0), ramp(20, 2)},
        {191, 191, level(30), level(0), level(30)},
        {192, 198, ramp(33, 2), level(0), ramp(33, 2)},
        {199, 202, ramp(49, 2), level(0), ramp(49, 2)},
        {203, 203, level(60), level(0), level(60)},
        {204, 210, level(63), listed({25, 30, 35, 37, 40, 42, 44}), level(63)},
        {211, 234, level(0), ramp(62, -2), ramp(62, -2)},
        {235, 240, level(0), ramp(18, 2), ramp(16, 2)},
        {241, 247, level(11), listed({16, 16, 16, 16, 15, 13, 12}),
         listed({12, 13, 15, 16, 16, 16, 16})},
        {248, 255, level(0), level(0), level(0)},
    };
    return RUNS;
}

PaletteColour expectedEntry(int entry) {
    for (const PaletteRun& run : paletteRuns()) {
        // The runs neither overlap nor leave gaps, which the PaletteRuns test checks, so the first
        // match is the only one and the order of the search does not affect the result.
        if (entry >= run.first && entry <= run.last) {
            // Entry 130 falls in run 127..150, so i is 3 and green is 52 - 2 x 3 = 46, giving (60,
            // 46, 0).
            const int i = entry - run.first;
            // The levels in the table stay within 0..63, so the casts lose nothing; they are
            // needed because braces refuse a narrowing from int.
            return {static_cast<uint8_t>(run.red.at(i)), static_cast<uint8_t>(run.green.at(i)),
                    static_cast<uint8_t>(run.blue.at(i))};
        }
    }
    // ADD_FAILURE does not stop the test, so a colour still has to be returned and the loop over
    // the other entries goes on.
    ADD_FAILURE() << "no run holds entry " << entry;
    return {};
}

class GamePalette : public testing::Test {
  protected:
    void SetUp() override { startPlatform(PlatformConfig{}); }
    // Resetting after each test keeps palette entries and screen pixels changed by one test from
    // reaching the next.
    void TearDown() override { resetAllState(); }
};

// This checks the expected table itself, so it needs no platform. A gap or an overlap shows as a
// run whose first entry differs from next, the entry after the previous run.
TEST(PaletteRuns, CoverEveryEntryOnceWithAsManyLevelsAsEntries) {
    int next = 0;
    for (const PaletteRun& run : paletteRuns()) {
        EXPECT_EQ(run.first, next);
        const size_t length = static_cast<size_t>(run.last - run.first + 1);
        for (const Channel* c : {&run.red, &run.green, &run.blue}) {
            // Constant and stepped channels fit a run of any length; only a list can be too short
            // or too long.
            if (!c->levels.empty()) {
                EXPECT_EQ(c->levels.size(), length) << "run " << run.first;
            }
        }
        next = run.last + 1;
    }
    // Without this a table that stopped early would pass, since the loop compares only
    // neighbouring runs.
    EXPECT_EQ(next, 256);
}

// The colours here are written out by hand rather than taken from paletteRuns, so a slip in that
// table cannot hide behind itself.
struct EntryCase {
    int entry;
    PaletteColour colour;
};

class PaletteEntry : public GamePalette, public testing::WithParamInterface<EntryCase> {};

TEST_P(PaletteEntry, AsSetAtStartUp) {
    setGamePalette();
    const PaletteColour& c = currentPalette()[static_cast<size_t>(GetParam().entry)];
    // The channels are widened to int because a stream prints uint8_t as a character.
    EXPECT_EQ(c, GetParam().colour) << "entry " << GetParam().entry << " is (" << int{c.red} << ", "
                                    << int{c.green} << ", " << int{c.blue} << ")";
}

// Both ends of the long ramps are picked to catch a step too many or too few: entry 150 is i = 23,
// green 52 - 46 = 6, and entry 177 is i = 24, red 60 - 48 = 12.
INSTANTIATE_TEST_SUITE_P(EdgeCases, PaletteEntry,
                         testing::Values(EntryCase{30, {59, 59, 59}},  // the grey ramp ends at 30
                                         EntryCase{31, {0, 35, 60}},   // and the blues begin
                                         EntryCase{127, {60, 52, 0}}, EntryCase{150, {60, 6, 0}},
                                         EntryCase{153, {60, 0, 0}}, EntryCase{177, {12, 0, 0}},
                                         EntryCase{240, {0, 28, 26}},   // the last entry set
                                         EntryCase{241, {11, 16, 12}},  // the first left alone
                                         EntryCase{244, {11, 16, 16}}, EntryCase{247, {11, 12, 16}},
                                         EntryCase{250, {0, 0, 0}}, EntryCase{255, {0, 0, 0}}));

TEST_F(GamePalette, EveryEntryAsLaidOut) {
    setGamePalette();
    const Palette whole = gamePalette();
    for (int e = 0; e < 256; ++e) {
        const PaletteColour expected = expectedEntry(e);
        EXPECT_EQ(currentPalette()[static_cast<size_t>(e)], expected) << "entry " << e;
        EXPECT_EQ(whole[static_cast<size_t>(e)], expected) << "entry " << e;
        // gamePaletteEntry is asked only for entries below GAME_PALETTE_ENTRIES, while the two
        // whole palettes are compared over all 256.
        if (e < GAME_PALETTE_ENTRIES) {
            EXPECT_EQ(gamePaletteEntry(e), expected) << "entry " << e;
        }
    }
}

TEST_F(GamePalette, StartsFromTheAdaptersDefaultsOnAClearedScreen) {
    // Both entries lie in the range 241..255 and get values unlike their defaults, so the checks
    // below pass only if setGamePalette puts the defaults back.
    setPaletteEntry(250, 63, 63, 63);
    setPaletteEntry(244, 1, 2, 3);
    // A non-zero fill makes a screen that was left alone differ from the cleared buffer.
    visibleScreen().fill(9);
    setGamePalette();
    EXPECT_EQ(currentPalette()[250], (PaletteColour{0, 0, 0}));
    EXPECT_EQ(currentPalette()[244], (PaletteColour{11, 16, 16}));
    FrameBuffer cleared{};
    EXPECT_EQ(visibleScreen(), cleared);
}

}  // namespace
