#pragma once
// One match: the walled arena, the frame loop and everything that happens inside it.
#include <array>
#include <cstdint>
#include <string>

#include "graphics/sprites.h"

// The four sheets the match draws its players and their shots with, indexed by player 1..2.
struct MatchSheets {
    std::array<SpriteSheet, 3> character{};
    std::array<SpriteSheet, 3> shot{};
};

// Item types on the field: 0 none, 1..2 Bomb, 3..5 SpeedUp, 6 Changer, 7..8 Switch.
constexpr int16_t ITEM_NONE = 0;

// The variables a match keeps of its own; they start afresh with every match.
struct Match {
    int16_t playerCount = 0;
    MatchSheets sheets;
    SpriteSheet itSheet;
    SpriteSheet itemSheet;
    int16_t animFrame = 0;
    int16_t animDirection = 1;
    int16_t animTick = 0;
    std::string key;  // this frame's key, upper case; empty when none
    int16_t lastShotSlot = 0;
    int16_t framesSinceTag = 0;
    int16_t itemType = ITEM_NONE;
    int16_t itemX = 0;
    int16_t itemY = 0;
    int16_t itemAge = 0;
    int16_t speedUpPlayer = 0;
    int16_t winner = 0;
    int32_t frame = 0;  // frames played, for the trace
};

// What follows a finished match in the game's flow (the result screen), given the winner (1 or 2)
// and the player count. It runs while the match is still in play for an online session's digests.
using AfterMatch = void (*)(int16_t winner, int16_t playerCount);

// Plays one match between the players the character select has set up: 2 for two players at one
// keyboard, any other value for player 1 against the computer. Returns after afterMatch; Esc ends
// the program.
void runMatch(int16_t playerCount, AfterMatch afterMatch);

// The match runMatch is playing, nullptr between matches (for an online session's digests of the
// state).
const Match* matchInPlay();

// The steps of a match, exposed so that tests can drive a match frame by frame.
void startMatch(Match& match, int16_t playerCount);
void playFrame(Match& match);
bool matchOver(const Match& match);
// The winner of a finished match: 1 or 2, or 0 when Esc ended it.
int16_t matchWinner(const Match& match);
