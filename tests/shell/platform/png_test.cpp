// Screenshots: 8-bit palette PNGs of the 320x200 screen whose pixel values are the palette
// indices, each 6-bit level v written as (v << 2) | (v >> 4).
#include "shell/platform/host/png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/palette.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/display.h"
#include "shell/startup.h"
#include "support/test_data.h"
#include "tests/shell/platform/png_reading.h"

namespace {

// Checks screenshots by writing them, reading them back with readIndexedPng and comparing size,
// palette and pixels with what went in. Two pattern functions supply a known screen and palette
// for the tests that call the writers directly, and expectPicture does the comparing. The tests of
// the --screenshot option run the program in process instead; the first compares the file with the
// screen and palette the run leaves behind, so that state may be reset only after the comparison.
FrameBuffer patternScreen() {
    FrameBuffer screen;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            // The cast keeps the value modulo 256, so x=40, y=0 gives 280 - 256 = 24. Neighbours
            // differ by 7 along a row and 3 down a column, so a shifted row or pixel shows up, and
            // each row uses all 256 indices.
            screen[static_cast<size_t>(y * SCREEN_WIDTH + x)] = static_cast<uint8_t>(x * 7 + y * 3);
        }
    }
    return screen;
}

Palette patternPalette() {
    Palette palette;
    for (int i = 0; i < 256; ++i) {
        // Every level stays within 0 to 63 and no two entries are alike: 6 and 70 share red 6 and
        // green 57, but their blues are 1 and 17.
        palette[i] = PaletteColour{static_cast<uint8_t>(i % 64), static_cast<uint8_t>(63 - i % 64),
                                   static_cast<uint8_t>((i / 4) % 64)};
    }
    return palette;
}

// The 6-bit level spread over 8 bits as the screenshots write it.
uint8_t eightBitLevel(uint8_t level) {
    // The two top bits are repeated at the bottom so that full level reaches full brightness: 63
    // gives 252 | 3 = 255, where the shift alone would stop at 252.
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

void expectPicture(const IndexedPicture& picture, const FrameBuffer& screen,
                   const Palette& palette) {
    // A file that could not be read comes back as an empty picture and fails here. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(picture.width, SCREEN_WIDTH);
    ASSERT_EQ(picture.height, SCREEN_HEIGHT);
    ASSERT_EQ(picture.palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(picture.palette[i][0], eightBitLevel(palette[i].red)) << "entry " << i;
        EXPECT_EQ(picture.palette[i][1], eightBitLevel(palette[i].green)) << "entry " << i;
        EXPECT_EQ(picture.palette[i][2], eightBitLevel(palette[i].blue)) << "entry " << i;
    }
    // The sizes must agree before the next check, because std::equal reads as many picture pixels
    // as the screen has.
    ASSERT_EQ(picture.pixels.size(), screen.size());
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), picture.pixels.begin()));
}

TEST(ScreenshotLevels, SixBitLevelsSpreadOverTheFullEightBits) {
    struct Case {
        uint8_t level, written;
    };
    // 15 and 16 lie on either side of the point where the repeated bits first count: 15 gives 60 |
    // 0, 16 gives 64 | 1.
    for (Case c : {Case{0, 0}, Case{1, 4}, Case{15, 60}, Case{16, 65}, Case{32, 130}, Case{42, 170},
                   Case{62, 251}, Case{63, 255}}) {
        // int{} makes the level print as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(eightBitLevel(c.level), c.written) << int{c.level};
    }
}

TEST(Screenshot, HoldsThePaletteIndicesAndThePalette) {
    TestDataFolder data;
    std::string error;
    ASSERT_TRUE(writeIndexedPng(data.file("shot.png"), patternScreen(), patternPalette(), error))
        << error;
    expectPicture(readIndexedPng(data.file("shot.png")), patternScreen(), patternPalette());
}

TEST(Screenshot, AnUnwritablePlaceSaysWhy) {
    TestDataFolder data;
    std::string error;
    EXPECT_FALSE(
        writeIndexedPng(data.file("missing/shot.png"), patternScreen(), patternPalette(), error));
    EXPECT_FALSE(error.empty());
}

TEST(NumberedScreenshot, TakesTheNextFreeNumberAndNeverReplacesAnOlderOne) {
    TestDataFolder data;
    // The numbers taken leave a gap at 2, so the first shot fills it and the second has to step
    // over 3 to reach 4.
    data.write("grall0001.png", "an older one");
    data.write("grall0003.png", "another");
    std::filesystem::path written;
    std::string error;
    ASSERT_TRUE(
        writeNumberedScreenshot(data.path(), patternScreen(), patternPalette(), written, error))
        << error;
    EXPECT_EQ(written, data.file("grall0002.png"));
    ASSERT_TRUE(
        writeNumberedScreenshot(data.path(), patternScreen(), patternPalette(), written, error))
        << error;
    EXPECT_EQ(written, data.file("grall0004.png"));
    EXPECT_EQ(data.read("grall0001.png"), "an older one");
    EXPECT_EQ(data.read("grall0003.png"), "another");
    expectPicture(readIndexedPng(data.file("grall0004.png")), patternScreen(), patternPalette());
}

// Through the program: the screen and palette as they stood when the clock reached the tick.
TEST(ScreenshotOption, WritesTheScreenAndPaletteOfItsTick) {
    TestDataFolder data;
    std::string shot = data.file("at40.png").string();
    int status =
        runGrallInProcess(data, {"--seed", "3", "--screenshot", "40=" + shot, "--max-ticks", "40"});
    EXPECT_EQ(status, 3);
    // The run stopped at the tick of the screenshot, so the screen still holds that picture.
    IndexedPicture picture = readIndexedPng(shot);
    expectPicture(picture, visibleScreen(), currentPalette());
    resetAllState();
}

TEST(ScreenshotOption, SeveralAtOneTickAndInAnyOrder) {
    TestDataFolder data;
    // The ticks are given as 30, 10, 30, so the options are neither in order nor unique, and each
    // must still produce its own file.
    int status = runGrallInProcess(
        data, {"--screenshot", "30=" + data.file("b.png").string(), "--screenshot",
               "10=" + data.file("a.png").string(), "--screenshot",
               "30=" + data.file("c.png").string(), "--max-ticks", "30"});
    EXPECT_EQ(status, 3);
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        // The width is enough to show that a file is a readable palette PNG, since a failed read
        // gives 0.
        EXPECT_EQ(readIndexedPng(data.file(name)).width, SCREEN_WIDTH) << name;
    }
    // Both were taken at tick 30, so they must match byte for byte.
    EXPECT_EQ(data.read("b.png"), data.read("c.png"));
    resetAllState();
}

}  // namespace
