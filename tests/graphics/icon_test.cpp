// The game's icon: a frame cropped to its pixels, centred on a transparent square, scaled by
// nearest neighbour in the game palette; the window's icon is the desktop's.
#include "graphics/icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/palette.h"
#include "shell/platform/host/files.h"
#include "support/test_data.h"
#include "tools/asset_source.h"
#include "tools/png_files.h"

namespace {

struct Rectangle {
    int left, top, width, height;
};

// A frame of width x height, transparent but for a rectangle whose pixel (x, y) from its corner
// has colour 40 + (x + y) % 2, a checkerboard.
std::vector<uint8_t> frameWith(int width, int height, Rectangle painted) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < painted.height; ++y) {
        for (int x = 0; x < painted.width; ++x) {
            pixels[static_cast<size_t>(painted.top + y) * width + painted.left + x] =
                static_cast<uint8_t>(40 + (x + y) % 2);
        }
    }
    return pixels;
}

// The colour index of an icon pixel (by its RGBA in the game palette), or 0 when transparent.
int indexAt(const IconImage& icon, int x, int y) {
    const uint8_t* p = &icon.rgba[(static_cast<size_t>(y) * icon.size + x) * 4];
    if (p[3] == 0) return 0;
    EXPECT_EQ(p[3], 0xFF);
    for (int index : {40, 41}) {
        const PaletteColour c = gamePaletteEntry(index);
        if (p[0] == eightBitLevel(c.red) && p[1] == eightBitLevel(c.green) &&
            p[2] == eightBitLevel(c.blue)) {
            return index;
        }
    }
    return -1;
}

struct IconCase {
    const char* name;
    int width, height;
    Rectangle painted;
    int size;
    Rectangle expected;  // where the icon is painted
    int cell;            // the icon's checkerboard squares, in icon pixels
};

class DrawsIcon : public testing::TestWithParam<IconCase> {};

TEST_P(DrawsIcon, CroppedCentredAndScaled) {
    const IconCase& c = GetParam();
    const IconImage icon =
        drawIcon(frameWith(c.width, c.height, c.painted), c.width, c.height, c.size);
    ASSERT_EQ(icon.size, c.size);
    ASSERT_EQ(icon.rgba.size(), static_cast<size_t>(c.size) * c.size * 4);
    for (int y = 0; y < c.size; ++y) {
        for (int x = 0; x < c.size; ++x) {
            const Rectangle& e = c.expected;
            const bool inside =
                x >= e.left && x < e.left + e.width && y >= e.top && y < e.top + e.height;
            const int expected =
                inside ? 40 + ((x - e.left) / c.cell + (y - e.top) / c.cell) % 2 : 0;
            ASSERT_EQ(indexAt(icon, x, y), expected) << "at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DrawsIcon,
    testing::Values(
        // A square enlarged four times, each pixel a 4 x 4 block, wherever it was in its frame.
        IconCase{"EnlargedByAWholeNumber", 10, 10, {5, 1, 4, 4}, 16, {0, 0, 16, 16}, 4},
        // Wider than tall: centred from top to bottom.
        IconCase{"AWideFrameCentredUpAndDown", 12, 12, {3, 5, 4, 2}, 8, {0, 2, 8, 4}, 2},
        // Taller than wide: centred from side to side.
        IconCase{"ATallFrameCentredSideToSide", 6, 6, {0, 1, 2, 4}, 8, {2, 0, 4, 8}, 2},
        IconCase{"KeptPixelForPixel", 8, 8, {0, 0, 8, 8}, 8, {0, 0, 8, 8}, 1},
        IconCase{"AnEmptyFrameIsTransparent", 4, 4, {0, 0, 0, 0}, 4, {0, 0, 0, 0}, 1}),
    [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

TEST(DrawsIcon, ReducesByTakingThePixelUnderEachCentre) {
    // A 4 x 4 frame with one pixel per 2 x 2 block; halved, each block gives its lower right pixel.
    std::vector<uint8_t> pixels(16, 41);
    for (int y = 1; y < 4; y += 2) {
        for (int x = 1; x < 4; x += 2) pixels[static_cast<size_t>(y) * 4 + x] = 40;
    }
    const IconImage icon = drawIcon(pixels, 4, 4, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) EXPECT_EQ(indexAt(icon, x, y), 40) << x << "," << y;
    }
}

// The window's icon, drawn from the sheet folder, is the desktop's, drawn by spr2png at build time.
TEST(GameIcon, IsTheInstalledIconOfTheSameSize) {
    setDataFolder(GRALL_DATA_DIR);
    for (int size : {48, 64}) {
        const auto icon = gameIcon(size);
        ASSERT_TRUE(icon.has_value());
        PngImage installed;
        std::string error;
        const std::string file = std::string(GRALL_ICON_DIR) + "/" + std::to_string(size) + "x" +
                                 std::to_string(size) + "/apps/" GRALL_APP_ID ".png";
        ASSERT_TRUE(readPng(file, installed, error)) << file << ": " << error;
        EXPECT_EQ(installed.width, size);
        EXPECT_EQ(installed.height, size);
        EXPECT_EQ(installed.rgba, icon->rgba) << size;
    }
    setDataFolder(".");
}

// At 16 and 32 pixels the desktop's icons are the pixel art drawn for that size, pixel for
// pixel, not the large G scaled down.
TEST(GameIcon, TheSmallIconsAreTheirOwnPixelArt) {
    setDataFolder(GRALL_DATA_DIR);
    for (int size : {16, 32}) {
        const std::string source =
            std::string(GRALL_SOURCE_DIR) + "/packaging/icons/icon" + std::to_string(size) + ".txt";
        std::ifstream in(source);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        AssetSource art;
        std::string error;
        ASSERT_TRUE(parseAssetSource(text, source, art, error)) << error;
        ASSERT_EQ(art.picture.width, size);
        ASSERT_EQ(art.picture.height, size);
        // Its longest side fills the icon, so that nothing is scaled.
        const IconImage drawn = drawIcon(art.picture.frames[0], size, size, size);
        PngImage installed;
        const std::string file = std::string(GRALL_ICON_DIR) + "/" + std::to_string(size) + "x" +
                                 std::to_string(size) + "/apps/" GRALL_APP_ID ".png";
        ASSERT_TRUE(readPng(file, installed, error)) << file << ": " << error;
        EXPECT_EQ(installed.rgba, drawn.rgba) << size;
        const std::vector<uint8_t>& pixels = art.picture.frames[0];
        int left = size, right = -1, top = size, bottom = -1;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (pixels[static_cast<size_t>(y) * size + x] == 0) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        EXPECT_EQ(std::max(right - left + 1, bottom - top + 1), size) << size;
        EXPECT_NE(gameIcon(size)->rgba, installed.rgba) << size;
    }
    setDataFolder(".");
}

TEST(GameIcon, NothingWhenTheSheetIsMissingOrDamaged) {
    TestDataFolder data;
    setDataFolder(data.path());
    data.write(std::string(ICON_SHEET), std::vector<uint8_t>{0xFD, 0, 0xA0});
    EXPECT_FALSE(gameIcon(32).has_value());
    data.remove(std::string(ICON_SHEET));
    EXPECT_FALSE(gameIcon(32).has_value());
    setDataFolder(".");
}

}  // namespace
