// Whole runs of the program: intro, title, then a series of games through character select,
// match and result, with the settings saved by the options screen kept for the next run.
#include <gtest/gtest.h>

#include "screens/screen_replay.h"
#include "support/match_fixture.h"

namespace {

// The intro is left with two keys by tick 66, when the title reads its first menu key; the
// select screen is then up at once.
constexpr const char* INTRO_AND_MENU = "seed 1\n0 x y ";
// Five points, scores as numbers, no items, no specials: a match is played out by its tags.
constexpr const char* QUICK_MATCHES = "5,0,1,0,0\r\n";

bool showsResult(const FrameBuffer& shot, const char* winner) {
    return boxIs(shot, 10, 10, 300, 60, sheetColour("BackDrop.Spr")) &&
           (boxIs(shot, 145, 120, 30, 30, sheetColour(winner, 0)) ||
            boxIs(shot, 145, 120, 30, 30, sheetColour(winner, 1)) ||
            boxIs(shot, 145, 120, 30, 30, sheetColour(winner, 2)));
}

bool showsSelect(const FrameBuffer& shot) {
    return boxIs(shot, 12, 60, 10, 10, sheetColour("Back1.Spr"));
}

// Two players take MONKEY and MUDHOG; player 2 walks up and left into player 1's corner, where
// the two tag each other until MONKEY has five points, about 240 ticks after the start.
std::string twoPlayerGame(int start) {
    auto at = [start](int offset, const char* key) {
        return std::to_string(start + offset) + " " + key + "\n";
    };
    return at(0, "q") + at(1, "Enter") + at(5, "Space") + at(10, "Up") + at(40, "Left");
}

TEST(Series, TwoPlayersPlayAgainOnYAndTheRunEndsOnN) {
    TestDataFolder data;
    data.write("Defaults.set", QUICK_MATCHES);
    const std::string keys = std::string(INTRO_AND_MENU) + "2\n" + twoPlayerGame(70) + "320 y\n" +
                             twoPlayerGame(330) + "700 n\n";
    const ReplayResult run = replayProgram(data, keys, {300, 318, 324, 578, 699}, 5000);
    EXPECT_EQ(run.status, EXIT_NORMAL) << "the series and the program end on N";
    EXPECT_FALSE(showsResult(run.shots.at(300), "MONKEY.SPR")) << "first match still on";
    EXPECT_TRUE(showsResult(run.shots.at(318), "MONKEY.SPR"));
    EXPECT_TRUE(showsSelect(run.shots.at(324))) << "Y: the next game's select";
    EXPECT_TRUE(showsResult(run.shots.at(578), "MONKEY.SPR")) << "second match won";
    EXPECT_TRUE(showsResult(run.shots.at(699), "MONKEY.SPR")) << "still asking";
    EXPECT_EQ(run.settingsFile, QUICK_MATCHES) << "nothing but the options writes the file";
}

// The ladder: player 1 takes MONKEY once and the computer's opponents follow in their order;
// the "6" key gives the human a point, so each match is won with five of them. The eighth win
// shows the champion line, which waits for one more key before the program ends.
TEST(Series, TheOnePlayerLadderEndsWithTheChampion) {
    TestDataFolder data;
    data.write("Defaults.set", QUICK_MATCHES);
    std::string keys = std::string(INTRO_AND_MENU) + "1\n70 Enter\n72 Space\n";
    int tick = 80;
    std::vector<int64_t> resultTicks;
    for (int stage = 1; stage <= 8; ++stage) {
        for (int point = 0; point < 5; ++point, tick += 5) keys += std::to_string(tick) + " 6\n";
        resultTicks.push_back(tick);
        keys += std::to_string(tick) + " Space\n";  // the result screen
        tick += 5;
        if (stage < 8) keys += std::to_string(tick) + " Space\n";  // the next select
        tick += 5;
    }
    // The eighth result screen reads its key in the pass that begins at 352 and shows the
    // champion line at 355, where it waits for the last key.
    const int64_t lastKey = 360;
    keys += std::to_string(lastKey) + " Space\n";
    std::vector<int64_t> shots = resultTicks;
    shots.push_back(lastKey);
    const ReplayResult run =
        replayProgram(data, keys, shots, 5000, {"--font", writeReadableFont(data)});
    EXPECT_EQ(run.status, EXIT_NORMAL);
    for (int64_t t : resultTicks) EXPECT_TRUE(showsResult(run.shots.at(t), "MONKEY.SPR")) << t;
    EXPECT_EQ(readTextIn(run.shots.at(lastKey), 25, 20, 28, 155), "YOU ARE THE GRALL CHAMPION!!");

    keys.erase(keys.rfind(std::to_string(lastKey)));
    EXPECT_EQ(replayProgram(data, keys, {}, 600).status, EXIT_MAX_TICKS) << "waits for a key";
}

// The options are saved at once and read at the next start.
TEST(Series, OptionsAreKeptForTheNextRun) {
    TestDataFolder data;
    const std::string options =
        std::string(INTRO_AND_MENU) + "o\n70 Enter\n71 b\n72 n\n73 f\n74 Space\n";
    const ReplayResult first = replayProgram(data, options, {}, 100);
    EXPECT_EQ(first.status, EXIT_MAX_TICKS);
    ASSERT_EQ(first.settingsFile, "5,1,1,0,0\r\n");

    // Five points now end a match that would have needed ten.
    std::string game = std::string(INTRO_AND_MENU) + "1\n70 Enter\n72 Space\n";
    for (int tick = 80; tick <= 100; tick += 5) game += std::to_string(tick) + " 6\n";
    const ReplayResult second = replayProgram(data, game, {106}, 110);
    EXPECT_TRUE(showsResult(second.shots.at(106), "MONKEY.SPR"));
}

}  // namespace
