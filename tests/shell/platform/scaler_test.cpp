// The picture scaler: where the screen stands in a window, the screen enlarged by a whole number
// and fitted straight at the picture's size, and the bands a window redraws when the screen
// changes. No window is needed: the pictures are plain arrays of colours.
#include "shell/platform/host/scaler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RectCase {
    int width;
    int height;
    bool squarePixels;
    PictureRect picture;
};

class PictureInWindow : public testing::TestWithParam<RectCase> {};

TEST_P(PictureInWindow, KeepsTheMonitorsShapeCentred) {
    const RectCase& c = GetParam();
    EXPECT_EQ(pictureRect(c.width, c.height, c.squarePixels), c.picture);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PictureInWindow,
    testing::Values(RectCase{960, 720, false, {0, 0, 960, 720}},      // the default window
                    RectCase{960, 600, true, {0, 0, 960, 600}},       // --square-pixels
                    RectCase{1100, 500, false, {216, 0, 667, 500}},   // pillarboxed
                    RectCase{1280, 1024, false, {0, 32, 1280, 960}},  // letterboxed full screen
                    RectCase{1280, 1024, true, {0, 112, 1280, 800}},
                    RectCase{320, 200, false, {26, 0, 267, 200}}, RectCase{0, 0, false, {}}));

TEST(Scaler, TheColourTableWidensSixBitLevelsToEight) {
    Palette palette{};
    palette[1] = {63, 0, 32};
    palette[255] = {1, 2, 3};
    const ColourTable colours = colourTable(palette);
    EXPECT_EQ(colours[0], 0xFF000000u);
    EXPECT_EQ(colours[1], 0xFFFF0082u);  // 63 -> 255, 32 -> 130
    EXPECT_EQ(colours[255], 0xFF04080Cu);
}

TEST(Scaler, BlendWeighsEachChannelAlone) {
    EXPECT_EQ(blend(0xFFFFFFFFu, 0xFF000000u, 256), 0xFFFFFFFFu);
    EXPECT_EQ(blend(0xFFFFFFFFu, 0xFF000000u, 0), 0xFF000000u);
    EXPECT_EQ(blend(0xFFFFFFFFu, 0xFF000000u, 128), 0xFF7F7F7Fu);
    // Red against blue: nothing carries from one channel into the next.
    EXPECT_EQ(blend(0xFFFF0000u, 0xFF0000FFu, 64), 0xFF3F00BFu);
}

TEST(Scaler, ChangedRowsSpanFromTheFirstToTheLastChangedColumn) {
    FrameBuffer was{};
    FrameBuffer now{};
    ChangedRows changed{};
    EXPECT_FALSE(findChangedRows(now, was, changed));
    now[7 * SCREEN_WIDTH + 5] = 1;
    now[7 * SCREEN_WIDTH + 300] = 2;
    now[199 * SCREEN_WIDTH + 319] = 3;
    ASSERT_TRUE(findChangedRows(now, was, changed));
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        if (y == 7) {
            EXPECT_EQ(changed[y].first, 5);
            EXPECT_EQ(changed[y].last, 301);
        } else if (y == 199) {
            EXPECT_EQ(changed[y].first, 319);
            EXPECT_EQ(changed[y].last, 320);
        } else {
            EXPECT_TRUE(changed[y].empty()) << "row " << y;
        }
    }
}

// A screen where every pixel differs from its neighbours, and a palette of distinct colours.
FrameBuffer patternScreen() {
    FrameBuffer screen{};
    for (int i = 0; i < FRAME_BYTES; ++i) screen[i] = static_cast<uint8_t>((i * 7 + i / 320) % 256);
    return screen;
}

ColourTable patternColours() {
    ColourTable colours{};
    for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | (i * 0x010307u & 0xFFFFFFu);
    return colours;
}

TEST(Scaler, EnlargedEachPixelIsAWholeSquare) {
    EXPECT_EQ(enlargement({0, 0, 960, 720}), 4);  // 720 rows need 4 x 200
    EXPECT_EQ(enlargement({0, 0, 960, 600}), 3);
    EXPECT_EQ(enlargement({0, 0, 100, 50}), 1);
    const FrameBuffer screen = patternScreen();
    const ColourTable colours = patternColours();
    constexpr int SCALE = 2;
    const int pitch = SCREEN_WIDTH * SCALE * 4 + 12;  // rows may be padded
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * SCREEN_HEIGHT * SCALE);
    drawEnlarged(screen, colours, SCALE, pixels.data(), pitch);
    for (int y = 0; y < SCREEN_HEIGHT * SCALE; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels.data() + ptrdiff_t{y} * pitch);
        for (int x = 0; x < SCREEN_WIDTH * SCALE; ++x) {
            ASSERT_EQ(row[x], colours[screen[(y / SCALE) * SCREEN_WIDTH + x / SCALE]])
                << x << "," << y;
        }
    }
}

TEST(Scaler, SamplesOfAWholeEnlargementAreSharp) {
    const std::vector<Sample> columns = samplesFor(960, SCREEN_WIDTH);
    for (int o = 0; o < 960; ++o) EXPECT_EQ(columns[o], (Sample{o / 3, o / 3, 256})) << o;
}

TEST(Scaler, AnOutputRowAcrossTwoScreenRowsBlendsThemByTheirShares) {
    // 720 rows from 200: 3.6 output rows a screen row; output row 3 covers [0.833, 1.111), 60%
    // of it in screen row 0.
    const std::vector<Sample> rows = samplesFor(720, SCREEN_HEIGHT);
    EXPECT_EQ(rows[0], (Sample{0, 0, 256}));
    EXPECT_EQ(rows[3], (Sample{0, 1, 154}));
    // Where two screen rows meet there is at most one blended output row: sharp pixels.
    int blended = 0;
    for (int o = 0; o < 720; ++o) {
        const Sample& s = rows[o];
        ASSERT_TRUE(s.b == s.a || s.b == s.a + 1) << o;
        ASSERT_GT(s.weightA, 0u) << o;
        ASSERT_LE(s.weightA, 256u) << o;
        if (s.weightA != 256) {
            ++blended;
            ASSERT_EQ(rows[o - 1].weightA, 256u) << o;
        }
    }
    EXPECT_EQ(blended, 160);  // 4 in every 5 boundaries fall inside an output row
    // Smaller than the screen: 100 columns from 320, each the pixel at its centre.
    EXPECT_EQ(samplesFor(100, SCREEN_WIDTH)[10], (Sample{33, 33, 256}));
}

// The whole fitted picture, drawn in one band.
std::vector<uint32_t> wholePicture(FittedPicture& fit, const FrameBuffer& screen,
                                   const ColourTable& colours) {
    std::vector<uint32_t> pixels(static_cast<size_t>(fit.width) * fit.height);
    drawFittedBand(fit, screen, colours, {0, 0, fit.width, fit.height}, pixels.data(),
                   fit.width * 4);
    return pixels;
}

TEST(Scaler, TheFittedPictureIsTheScreenThroughItsSamples) {
    FittedPicture fit = fittedPicture(700, 450);
    const FrameBuffer screen = patternScreen();
    const ColourTable colours = patternColours();
    const std::vector<uint32_t> pixels = wholePicture(fit, screen, colours);
    for (int oy = 0; oy < fit.height; ++oy) {
        const Sample& r = fit.rows[oy];
        for (int ox = 0; ox < fit.width; ++ox) {
            const Sample& c = fit.columns[ox];
            auto at = [&](int y, int x) { return colours[screen[y * SCREEN_WIDTH + x]]; };
            const uint32_t top = blend(at(r.a, c.a), at(r.a, c.b), c.weightA);
            const uint32_t bottom = blend(at(r.b, c.a), at(r.b, c.b), c.weightA);
            ASSERT_EQ(pixels[oy * fit.width + ox], blend(top, bottom, r.weightA))
                << ox << "," << oy;
        }
    }
}

struct RedrawCase {
    int width;
    int height;
    std::vector<int> changedPixels;  // screen offsets given a new colour
};

class BandRedraw : public testing::TestWithParam<RedrawCase> {};

// What a window does when the screen changes: only the bands over changed screen pixels are drawn
// again, over the old picture. The result must be the new screen's whole picture.
TEST_P(BandRedraw, RedrawingTheChangedBandsGivesTheNewPicture) {
    const RedrawCase& c = GetParam();
    const ColourTable colours = patternColours();
    const FrameBuffer before = patternScreen();
    FrameBuffer after = before;
    for (int offset : c.changedPixels) after[offset] = static_cast<uint8_t>(after[offset] + 101);
    FittedPicture fit = fittedPicture(c.width, c.height);
    std::vector<uint32_t> picture = wholePicture(fit, before, colours);
    ChangedRows changed{};
    ASSERT_TRUE(findChangedRows(after, before, changed));
    for (int oy = 0; oy < fit.height;) {
        if (!rowChanged(fit, changed, oy)) {
            ++oy;
            continue;
        }
        int end = oy + 1;
        while (end < fit.height && rowChanged(fit, changed, end)) ++end;
        const PictureRect band = changedBand(fit, changed, oy, end);
        ASSERT_EQ(band.y, oy);
        ASSERT_EQ(band.h, end - oy);
        drawFittedBand(fit, after, colours, band,
                       picture.data() + ptrdiff_t{band.y} * fit.width + band.x, fit.width * 4);
        oy = end;
    }
    FittedPicture fresh = fittedPicture(c.width, c.height);
    EXPECT_EQ(picture, wholePicture(fresh, after, colours));
}

constexpr int pixelAt(int x, int y) {
    return y * SCREEN_WIDTH + x;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BandRedraw,
    testing::Values(RedrawCase{960, 720, {pixelAt(0, 0)}},
                    RedrawCase{960, 720, {pixelAt(319, 199), pixelAt(160, 1)}},
                    RedrawCase{1100, 500, {pixelAt(10, 50), pixelAt(200, 51), pixelAt(5, 120)}},
                    RedrawCase{667, 500, {pixelAt(100, 100), pixelAt(101, 100), pixelAt(99, 101)}},
                    RedrawCase{200, 130, {pixelAt(37, 0), pixelAt(38, 199)}},
                    RedrawCase{320, 200, {pixelAt(1, 1)}}));

}  // namespace
