// The three frame buffers: when presentFrame copies, and what restoreBackground and captureScreen
// leave in each buffer.
#include "graphics/frames.h"

#include <gtest/gtest.h>

#include <random>

#include "graphics/text.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/clock.h"
#include "shell/startup.h"

namespace {

// Buffers are filled with seeded noise or flat colours, the frame functions run, and whole buffers
// are compared, so a single wrong byte shows. A picture goes from the background buffer to the
// back buffer by restoreBackground and on to the screen by presentFrame; captureScreen goes the
// other way, from the screen into both. Time is virtual: a test sets platform.virtualNow and reads
// how far presentFrame moved it. Fixed seeds make a failure repeat.
FrameBuffer randomFrame(unsigned seed) {
    std::mt19937 random(seed);
    FrameBuffer frame;
    for (auto& pixel : frame) pixel = static_cast<uint8_t>(random());
    return frame;
}

class Frames : public testing::Test {
  protected:
    void SetUp() override { startPlatform(PlatformConfig{}); }
    void TearDown() override { resetAllState(); }
};

// ---- presentFrame and the retrace ----------------------------------------------------------

struct RetraceCase {
    const char* name;
    // A start inside a retrace is also the time of the copy; otherwise the copy waits for the next
    // multiple of REFRESH_PERIOD.
    ClockTime start;
    ClockTime shownAt;  // when the copy is made
};

class PresentFrame : public Frames, public testing::WithParamInterface<RetraceCase> {};

TEST_P(PresentFrame, CopiesAtTheFirstMomentTheRetraceBitIsSet) {
    const RetraceCase& c = GetParam();
    platform.virtualNow = c.start;
    backBuffer = randomFrame(3);
    presentFrame();
    // The wait must stop exactly at the retrace's first moment, so the clock is compared for
    // equality.
    EXPECT_EQ(platform.virtualNow, c.shownAt);
    EXPECT_TRUE(retraceBit());
    EXPECT_EQ(visibleScreen(), backBuffer);
}

constexpr ClockTime P = REFRESH_PERIOD;
// A retrace covers its first moment but not the one at RETRACE_LENGTH: at RETRACE_LENGTH - 1 the
// copy is immediate, one step later it waits until 41 * P.
INSTANTIATE_TEST_SUITE_P(
    Moments, PresentFrame,
    testing::Values(RetraceCase{"AtTheStartOfARetrace", 40 * P, 40 * P},
                    RetraceCase{"InsideARetrace", 40 * P + 100, 40 * P + 100},
                    RetraceCase{"AtTheRetracesLastMoment", 40 * P + RETRACE_LENGTH - 1,
                                40 * P + RETRACE_LENGTH - 1},
                    RetraceCase{"JustAfterARetrace", 40 * P + RETRACE_LENGTH, 41 * P},
                    RetraceCase{"BetweenRetraces", 40 * P + P / 2, 41 * P},
                    RetraceCase{"JustBeforeARetrace", 41 * P - 1, 41 * P},
                    RetraceCase{"AtProgramStart", 0, 0}),
    [](const testing::TestParamInfo<RetraceCase>& info) { return std::string(info.param.name); });

TEST_F(Frames, PresentingTwiceInOneRetraceWaitsForNoNewOne) {
    platform.virtualNow = 7 * P + 10;
    presentFrame();
    presentFrame();
    // Had the second call waited for a fresh retrace, the clock would stand at 8 * P.
    EXPECT_EQ(platform.virtualNow, 7 * P + 10);
}

// ---- copies ---------------------------------------------------------------------------------

TEST(CopyFrame, MovesAll64000BytesIncludingTheLastRow) {
    const FrameBuffer source = randomFrame(11);
    FrameBuffer destination;
    // The destination starts with known contents, so bytes that were not copied stay 0 and differ
    // from the noise.
    destination.fill(0);
    copyFrame(source, destination);
    EXPECT_EQ(destination, source);
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        EXPECT_EQ(destination[static_cast<size_t>(199 * SCREEN_WIDTH + x)],
                  source[static_cast<size_t>(199 * SCREEN_WIDTH + x)]);
    }
}

TEST_F(Frames, CaptureScreenLeavesTheScreenInAllThreeBuffers) {
    // Three different seeds make the buffers differ beforehand, so a copy left out cannot pass
    // unnoticed.
    visibleScreen() = randomFrame(5);
    backBuffer = randomFrame(6);
    backgroundBuffer = randomFrame(7);
    captureScreen();
    EXPECT_EQ(backBuffer, visibleScreen());
    EXPECT_EQ(backgroundBuffer, visibleScreen());
}

TEST_F(Frames, RestoreThenPresentShowsExactlyTheCapturedPicture) {
    // The picture is kept apart from the three buffers, since the test overwrites two of them.
    const FrameBuffer captured = randomFrame(8);
    visibleScreen() = captured;
    captureScreen();
    // A frame of sprites, shown, then drawn over on the screen itself.
    backBuffer.fill(17);
    presentFrame();
    // The screen now matches neither the back buffer nor the captured picture, so the last present
    // has to replace all of it.
    visibleScreen().fill(44);
    restoreBackground();
    EXPECT_EQ(backBuffer, captured);
    presentFrame();
    EXPECT_EQ(visibleScreen(), captured);
    EXPECT_EQ(backgroundBuffer, captured);
}

TEST_F(Frames, TextOnTheScreenAfterCaptureIsGoneAfterTheNextPresent) {
    visibleScreen().fill(3);
    captureScreen();
    restoreBackground();
    // The text goes straight to the visible screen, and the back buffer still holds the plain
    // background; the next copy therefore wipes it. Text meant to last must be drawn again after
    // each present or be on the screen before the capture.
    drawText("HELLO", 100, 100, 8, 0, 155, 5, 1);
    EXPECT_NE(visibleScreen(), backgroundBuffer) << "the text should show until the copy";
    presentFrame();
    EXPECT_EQ(visibleScreen(), backgroundBuffer);
}

}  // namespace
