#pragma once
// A match driven frame by frame on a headless platform with generated sheets: set the players up
// as the character select would, start, then play frames with chosen keys.
#include <string>

#include "match/match.h"
#include "shell/platform/host/state.h"
#include "support/test_data.h"

class MatchFixture {
  public:
    // The platform headless on a virtual clock, the game's palette and the settings 10,1,75,1,0.
    explicit MatchFixture(uint64_t seed = 1);
    ~MatchFixture();

    // Both players from roster rows, at their start positions, as the character select leaves them.
    void choose(int row1, int row2);
    void start(int16_t playerCount);
    // One frame with this key typed just before it (key-script notation; "" for none).
    void frame(const std::string& key = "");
    void frames(int count);

    TestDataFolder data;
    Match match;
};

// A font whose glyph c shows c's seven bits in its top row (bit 7 leftmost) over seven full rows,
// the blank left empty, so pictures of text can be read back.
void installReadableFont();
// The character drawn by drawText in the cell at (x, y): ' ' for an empty cell, -1 when the cell
// holds no glyph of that font.
int readCharacter(int x, int y);
std::string readText(int x, int y, int length);

// What the next random draws will be, without using them up.
template <typename Draws>
auto peekDraws(Draws draws) {
    const uint64_t state = platform.randomState, count = platform.randomDraws;
    auto result = draws();
    platform.randomState = state;
    platform.randomDraws = count;
    return result;
}
