#include "shell/intro.h"

#include <gtest/gtest.h>

#include "screens/screen_replay.h"
#include "support/match_fixture.h"

namespace {

// Face n's sheet and where it stands.
struct FacePlace {
    const char* sheet;
    int x, y;
};
constexpr FacePlace FACES[] = {{"BIGLUMP.SPR", 70, 70},
                               {"SNOUTER.SPR", 202, 70},
                               {"GUMMYGOB.SPR", 136, 70},
                               {"GRUB.SPR", 100, 110},
                               {"STINKO.SPR", 173, 110}};

bool showsFaces(const FrameBuffer& screen, int frame) {
    for (const FacePlace& face : FACES) {
        if (!boxIs(screen, face.x, face.y, 30, 30, sheetColour(face.sheet, frame))) return false;
    }
    return true;
}

bool showsColour(const FrameBuffer& screen, uint8_t colour) {
    for (uint8_t pixel : screen) {
        if (pixel == colour) return true;
    }
    return false;
}

// A face frame is presented every three ticks from tick 0 and shows from the next tick on.
TEST(Intro, FacesRunForwardAndBackThreeTicksAFrame) {
    const std::vector<int64_t> ticks{1, 3, 4, 7, 10, 13, 16};
    ScreenFixture fx("", 17, ticks);
    installReadableFont();
    EXPECT_EQ(fx.run(playIntro), EXIT_MAX_TICKS);
    const int frames[] = {0, 0, 1, 2, 1, 0, 1};
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_TRUE(showsFaces(fx.shot(ticks[i]), frames[i])) << "tick " << ticks[i];
    }
    EXPECT_EQ(readText(100, 100, 13), "B.L.O.B. CREW");
}

// The PRESENTS scene: the walker stops at 148 and stands 20 frames of three ticks; the walks
// take no clock time at all. 48 walk-out steps leave the BigShit counter where the wait starts
// with frame 0.
TEST(Intro, AKeyTypedBeforeTheIntroEndsTheFacesAfterTheirFirstFrame) {
    ScreenFixture fx("0 x", 200, {3, 4, 7, 10, 63, 64, 67, 70, 73});
    installReadableFont();
    EXPECT_EQ(fx.run(playIntro), EXIT_MAX_TICKS);
    EXPECT_TRUE(showsFaces(fx.shot(3), 0));
    const uint8_t walker = sheetColour("MUDHOG.SPR");
    EXPECT_TRUE(boxIs(fx.shot(4), 145, 120, 30, 30, walker)) << "last step of the walk in";
    EXPECT_TRUE(boxIs(fx.shot(7), 148, 120, 30, 30, walker + 1));
    EXPECT_TRUE(boxIs(fx.shot(10), 148, 120, 30, 30, walker + 2));
    EXPECT_TRUE(boxIs(fx.shot(63), 148, 120, 30, 30, walker + 1)) << "twentieth standing frame";
    const int bigShitFrames[] = {0, 1, 2, 0};
    const int64_t waitTicks[] = {64, 67, 70, 73};
    for (int i = 0; i < 4; ++i) {
        const FrameBuffer shot = fx.shot(waitTicks[i]);
        EXPECT_TRUE(boxIs(shot, 150, 130, 30, 20, sheetColour("BigShit.spr", bigShitFrames[i])))
            << "tick " << waitTicks[i];
        for (int f = 0; f < 3; ++f) EXPECT_FALSE(showsColour(shot, walker + f)) << "walker gone";
    }
    EXPECT_EQ(readText(130, 100, 8), "PRESENTS");
    EXPECT_EQ(readText(100, 100, 3), "   ") << "the faces' caption was cleared";
}

struct SecondKeyCase {
    const char* name;
    const char* keys;
    int64_t returnTick;  // -1: still waiting at tick 200
};

class IntroSecondKey : public testing::TestWithParam<SecondKeyCase> {};

// The key that ends the faces is used up; the second key is read only in the wait at the end,
// whenever it was typed, and ends it after one frame of three ticks.
TEST_P(IntroSecondKey, EndsTheWaitAtTheEnd) {
    const SecondKeyCase c = GetParam();
    ScreenFixture fx(c.keys, 200);
    const int status = fx.run(playIntro);
    if (c.returnTick < 0) {
        EXPECT_EQ(status, EXIT_MAX_TICKS);
    } else {
        EXPECT_EQ(status, -1);
        EXPECT_EQ(fx.tick(), c.returnTick);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IntroSecondKey,
    testing::Values(SecondKeyCase{"OneKeyOnly", "0 x", -1},
                    SecondKeyCase{"BothBeforeTheStart", "0 x y", 66},
                    SecondKeyCase{"SecondDuringTheStanding", "0 x\n30 y", 66},
                    // The wait reads a key as each pass begins: 63, 66, ..., 102.
                    SecondKeyCase{"SecondDuringTheWait", "0 x\n100 Enter", 105},
                    SecondKeyCase{"FacesEndLater", "10 x y", 75}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
