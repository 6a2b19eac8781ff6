/*
 * Checks the match trace, a file with one JSON record per line, by playing short matches and
 * comparing the text. The fixture opens the trace before a match starts, so the start record is
 * caught as well, and closes it after each test. The tests read the file while it is still open,
 * so a record has to reach it as soon as it is written.
 */
#include "match/trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "shell/platform/host/ending.h"
#include "support/match_fixture.h"

namespace {

// Gives the lines without their line ends; a file that cannot be opened gives an empty list, which
// the size checks then report.
std::vector<std::string> lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

class Trace : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // The 77 is the seed that the start record must repeat. If opening fails, the setup stops
        // here with the error text.
        ASSERT_TRUE(openTrace(fx.data.file("trace.jsonl"), 77, error)) << error;
        fx.choose(3, 15);
    }
    void TearDown() override { closeTrace(); }
    std::vector<std::string> written() { return lines(fx.data.file("trace.jsonl")); }
    MatchFixture fx;
};

// Compares the complete text, so a field that is added, renamed or moved breaks this test. Names
// keep their trailing spaces.
TEST_F(Trace, StateHoldsEveryFieldWholeWithItsPadding) {
    fx.start(2);
    EXPECT_EQ(traceState(fx.match),
              "{\"p1\":{\"x\":12,\"y\":12,\"dx\":0,\"dy\":0,\"score\":0,"
              "\"displayName\":\"     DUCK           \",\"spriteName\":\"DUCK    \","
              "\"shotSlots\":2,\"walkSpeed\":8,\"specialReady\":1,\"specialRecharge\":0,"
              "\"role\":1,\"shotSpriteName\":\"EGG     \",\"specialState\":0,\"specialTimer\":0},"
              "\"p2\":{\"x\":278,\"y\":158,\"dx\":0,\"dy\":0,\"score\":0,"
              "\"displayName\":\"GRUB THE SWAMP OAF  \",\"spriteName\":\"GRUB    \","
              "\"shotSlots\":3,\"walkSpeed\":5,\"specialReady\":1,\"specialRecharge\":100,"
              "\"role\":2,\"shotSpriteName\":\"FIRE    \",\"specialState\":0,\"specialTimer\":0},"
              "\"shots\":[[0,0],[0,0],[0,0]],\"lastShotSlot\":0,\"framesSinceShot\":0,"
              "\"framesSinceTag\":0,\"animFrame\":0,\"animDir\":1,\"animTick\":0,"
              "\"item\":{\"type\":0,\"x\":0,\"y\":0,\"age\":0},"
              "\"speedUp\":{\"active\":0,\"timer\":0,\"savedSpeed\":0,\"player\":0},"
              "\"homingStep\":0,\"slowSavedSpeed\":0,\"campaignStage\":0,\"campaignCharacter\":0,"
              "\"hiddenOpponents\":0,\"settings\":{\"pointsToWin\":10,\"scoreDisplay\":1,"
              "\"itemFrequency\":75,\"specialsOn\":1,\"reservedSetting\":0}}");
}

TEST_F(Trace, RecordsTheStartEveryFrameWithItsKeyAndTheEnd) {
    fx.start(2);
    fx.frame("d");
    fx.frame("Up");
    fx.frame("Enter");
    fx.frame("Space");
    fx.frame("`");
    fx.frame();
    auto all = written();
    // One start record and six frames.
    ASSERT_EQ(all.size(), 7u);
    // Finding the text at position 0 makes this a test of the beginning only; the rest of the
    // state is checked elsewhere.
    EXPECT_EQ(all[0].rfind("{\"event\":\"match_start\",\"match\":1,\"players\":2,\"seed\":77,"
                           "\"tick\":1,\"draws\":0,\"state\":{\"p1\":",
                           0),
              0u)
        << all[0];
    // The names as recorded, not as pressed: "d" becomes "D", and a frame without a key has an
    // empty name.
    const char* keys[] = {"D", "Up", "Enter", "Space", "`", ""};
    // Record f belongs to frame f, because the start record takes index 0, while its key is at f -
    // 1.
    for (int f = 1; f <= 6; ++f) {
        std::string start = "{\"event\":\"frame\",\"match\":1,\"frame\":" + std::to_string(f) +
                            ",\"tick\":" + std::to_string(f) + ",\"key\":\"" + keys[f - 1] +
                            "\",\"draws\":";
        EXPECT_EQ(all[f].rfind(start, 0), 0u) << all[f];
        EXPECT_EQ(all[f].back(), '}');
    }
    // The state after the frame: player 1 walked right in frame 1.
    EXPECT_NE(all[1].find("\"p1\":{\"x\":20,\"y\":12,\"dx\":1,"), std::string::npos) << all[1];
}

TEST_F(Trace, EscEndsWithANullWinnerAndMatchesCountOn) {
    fx.start(2);
    fx.frame("Esc");
    ASSERT_TRUE(matchOver(fx.match));
    // Playing the last frame writes no end record. The winner has to be stored first, since
    // traceMatchEnd takes it from the match.
    fx.match.winner = matchWinner(fx.match);
    traceMatchEnd(fx.match);
    fx.choose(3, 15);
    // The trace stays open across matches, so this one is numbered 2.
    fx.start(2);
    auto all = written();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(
        all[1].rfind("{\"event\":\"frame\",\"match\":1,\"frame\":1,\"tick\":1,\"key\":\"Esc\"", 0),
        0u);
    EXPECT_EQ(all[2], "{\"event\":\"match_end\",\"match\":1,\"frame\":1,\"winner\":null}");
    EXPECT_EQ(all[3].rfind("{\"event\":\"match_start\",\"match\":2,", 0), 0u) << all[3];
}

TEST_F(Trace, DrawsCountEveryRandomNumber) {
    settings.itemFrequency = 75;
    fx.start(2);
    fx.frame();
    // Without specials used, the only draw of a frame is the item roll.
    auto all = written();
    // The start and one frame, so index 1 is the frame whose draws are checked.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[1].find("\"draws\":1,"), std::string::npos) << all[1];
}

}  // namespace
