#pragma once
// The game's shared data: the character roster, the two players of a match, the shot slots, the
// special bookkeeping, the unlock codes, the settings and the integers through which the screens
// and the match talk to each other. Everything is 16-bit signed, starts as zero bytes and lives
// for the whole run; tables are indexed from 1 as the game counts them (index 0 is unused).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A fixed-length text field, filled out with blanks on the right.
template <size_t N>
using TextField = std::array<char, N>;

template <size_t N>
void setField(TextField<N>& field, std::string_view text) {
    for (size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : ' ';
}
// The whole field, padding included.
template <size_t N>
std::string_view fieldText(const TextField<N>& field) {
    return std::string_view(field.data(), N);
}
// The field without its trailing blanks (and without trailing zero bytes of a cleared field).
template <size_t N>
std::string trimmedField(const TextField<N>& field) {
    std::string text(field.data(), N);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

struct CharacterEntry {
    TextField<20> displayName{};
    TextField<8> spriteName{};
    int16_t shotSlots = 0;
    int16_t walkSpeed = 0;
    int16_t specialReady = 0;
    int16_t specialRecharge = 0;
    TextField<8> shotSpriteName{};
};

constexpr int16_t ROLE_IT = 1;
constexpr int16_t ROLE_RUNNER = 2;

// Where a player's 30-pixel box may stand, inside the arena's wall: character select puts the two
// players in opposite corners, the match keeps every step within.
constexpr int16_t PLAYER_MIN_X = 12;
constexpr int16_t PLAYER_MIN_Y = 12;
constexpr int16_t PLAYER_MAX_X = 278;
constexpr int16_t PLAYER_MAX_Y = 158;

struct PlayerState {
    int16_t x = 0;
    int16_t y = 0;
    int16_t dx = 0;
    int16_t dy = 0;
    int16_t score = 0;
    TextField<20> displayName{};
    TextField<8> spriteName{};
    int16_t shotSlots = 0;
    int16_t walkSpeed = 0;
    int16_t specialReady = 0;
    int16_t specialRecharge = 0;
    int16_t role = 0;
    TextField<8> shotSpriteName{};
};

struct Shot {
    int16_t x = 0;
    int16_t y = 0;
};

struct UnlockCode {
    int16_t length = 0;
    TextField<6> code{};
    int16_t progress = 0;
};

struct GameSettings {
    int16_t pointsToWin = 0;
    int16_t scoreDisplay = 0;
    int16_t itemFrequency = 0;
    int16_t specialsOn = 0;
    int16_t reservedSetting = 0;
};

// settings.scoreDisplay, as the options screen sets it and the scoreboard draws it.
constexpr int16_t SCORE_AS_NUMBERS = 0;
constexpr int16_t SCORE_AS_BARS = 1;
// settings.specialsOn, as the options screen sets it and both controls read it.
constexpr int16_t SPECIALS_OFF = 0;
constexpr int16_t SPECIALS_ON = 1;

// playAgain, as the match result sets it and the title screen's series loop reads it; it stays 0
// until the first result.
constexpr int16_t PLAY_AGAIN = 1;
constexpr int16_t SERIES_OVER = 2;

// The one-player ladder: campaignStage counts the human's wins, 0 to 7 while the series goes on;
// the eighth win makes the champion.
constexpr int16_t LADDER_STAGES = 8;

constexpr int ROSTER_ROWS = 16;
constexpr int VISIBLE_CHARACTERS = 8;
constexpr int SHOT_SLOTS = 3;
constexpr int UNLOCK_CODES = 5;

struct GameData {
    std::array<CharacterEntry, ROSTER_ROWS + 1> roster{};
    std::array<PlayerState, 3> players{};
    std::array<Shot, SHOT_SLOTS + 1> shots{};
    std::array<int16_t, 3> specialState{};
    std::array<int16_t, 3> specialTimer{};
    std::array<int16_t, 3> hiddenPick{};
    std::array<UnlockCode, UNLOCK_CODES + 1> unlockCodes{};
    GameSettings settings{};
    int16_t framesSinceShot = 0;
    int16_t speedUpActive = 0;
    int16_t speedUpTimer = 0;
    int16_t speedUpSavedSpeed = 0;
    int16_t homingStep = 0;
    int16_t slowSavedSpeed = 0;
    int16_t playAgain = 0;
    int16_t campaignStage = 0;
    int16_t campaignCharacter = 0;
    int16_t hiddenOpponents = 0;
};

extern GameData gameData;

// The game's names for its shared data.
inline auto& roster = gameData.roster;
inline auto& players = gameData.players;
inline auto& shots = gameData.shots;
inline auto& specialState = gameData.specialState;
inline auto& specialTimer = gameData.specialTimer;
inline auto& hiddenPick = gameData.hiddenPick;
inline auto& unlockCodes = gameData.unlockCodes;
inline GameSettings& settings = gameData.settings;
inline int16_t& framesSinceShot = gameData.framesSinceShot;
inline int16_t& speedUpActive = gameData.speedUpActive;
inline int16_t& speedUpTimer = gameData.speedUpTimer;
inline int16_t& speedUpSavedSpeed = gameData.speedUpSavedSpeed;
inline int16_t& homingStep = gameData.homingStep;
inline int16_t& slowSavedSpeed = gameData.slowSavedSpeed;
inline int16_t& playAgain = gameData.playAgain;
inline int16_t& campaignStage = gameData.campaignStage;
inline int16_t& campaignCharacter = gameData.campaignCharacter;
inline int16_t& hiddenOpponents = gameData.hiddenOpponents;

// All of the above back to zero bytes (for tests).
void resetGameData();

// Writes the sixteen roster rows and the five unlock codes, every code's progress at 1. Reads
// nothing; every call gives the same table.
void initRoster();
// The whole roster back to zero bytes: it is used only right after initRoster.
void clearRoster();

// What a player takes from a roster row: the name, the sheets, the shot slots, the walk speed and
// the recharge range. The row's specialReady is not among them.
void copyCharacter(const CharacterEntry& row, PlayerState& player);

// The other player's index.
inline int opponentOf(int player) {
    return player == 1 ? 2 : 1;
}
