// Sprite sheets: the loader's numbers, damaged files, looking a sheet up by the game's name, and
// the colour-keyed blit on a plain buffer.
#include "graphics/sprites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/startup.h"
#include "support/test_data.h"

namespace {

// A file of the sheet format with these two frame-header words and data words in all.
std::vector<uint8_t> sheetFile(int word0, int word1, int dataWords) {
    std::vector<uint8_t> file(static_cast<size_t>(SPRITE_FILE_HEADER + 2 * dataWords), 0);
    file[0] = 0xFD;
    file[5] = static_cast<uint8_t>((2 * dataWords) & 0xFF);
    file[6] = static_cast<uint8_t>((2 * dataWords) >> 8);
    file[7] = static_cast<uint8_t>(word0 & 0xFF);
    file[8] = static_cast<uint8_t>((word0 >> 8) & 0xFF);
    file[9] = static_cast<uint8_t>(word1 & 0xFF);
    file[10] = static_cast<uint8_t>((word1 >> 8) & 0xFF);
    return file;
}

SpriteSheet decoded(const std::vector<uint8_t>& file) {
    SpriteSheet sheet;
    std::string error;
    EXPECT_TRUE(decodeSpriteSheet(file, sheet, error)) << error;
    return sheet;
}

uint8_t at(const FrameBuffer& frame, int x, int y) {
    return frame[static_cast<size_t>(y * SCREEN_WIDTH + x)];
}

// ---- the loader's numbers -------------------------------------------------------------------

TEST(LoadSpriteSheet, ThreeFramesOf30By30) {
    const std::vector<uint8_t> file = solidSheetBytes(30, 30, 3, 40);
    ASSERT_EQ(file.size(), 2719u);
    const SpriteSheet sheet = decoded(file);
    EXPECT_EQ(sheet.words.size(), 1356u);
    EXPECT_EQ(sheet.words[0], 240);
    EXPECT_EQ(sheet.words[1], 30);
    EXPECT_EQ(sheet.frameSize, 452);
    EXPECT_EQ(sheet.frameCount, 3);
    // Frame 2 begins at word 904 with the same header, its pixels in colour 42.
    EXPECT_EQ(sheet.words[904], 240);
    EXPECT_EQ(sheet.words[905], 30);
    EXPECT_EQ(sheet.words[906], 42 | 42 << 8);
}

struct CountCase {
    int word0, word1, dataWords;
    int16_t frameSize, frameCount;
};

class FrameCount : public testing::TestWithParam<CountCase> {};

TEST_P(FrameCount, IsWordsLessOneOverFrameSizeRoundedHalfToEven) {
    const CountCase& c = GetParam();
    const SpriteSheet sheet = decoded(sheetFile(c.word0, c.word1, c.dataWords));
    EXPECT_EQ(sheet.frameSize, c.frameSize);
    EXPECT_EQ(sheet.frameCount, c.frameCount);
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, FrameCount,
    testing::Values(
        // 1 x 1 frames are 2 words: (n - 1) / 2 lands on halves.
        CountCase{8, 1, 2, 2, 0},  // 0.5
        CountCase{8, 1, 4, 2, 2},  // 1.5
        CountCase{8, 1, 6, 2, 2},  // 2.5
        CountCase{8, 1, 8, 2, 4},  // 3.5
        CountCase{8, 1, 9, 2, 4},  // 4
        // 30 x 30 frames are 452 words.
        CountCase{240, 30, 1582, 452, 3},  // 3.4978
        CountCase{240, 30, 1583, 452, 4},  // 3.5
        CountCase{240, 30, 2035, 452, 4},  // 4.5
        CountCase{240, 30, 2487, 452, 6},  // 5.5
        // Odd sizes lose the half pixel: 5 x 5 is 14 words.
        CountCase{40, 5, 42, 14, 3},
        // Width x height taken as a signed 16-bit number: 300 x 200 is -5536 pixels.
        CountCase{2400, 200, 40, -2766, 0},
        // Width is word 0 divided by 8 as a signed number: word 0 of 7 is no width at all.
        CountCase{7, 30, 4, 2, 2},
        // Width -1 and height 2: one word a frame, 69999 frames, wrapped to 16 bits.
        CountCase{0xFFF8, 2, 70000, 1, 4463}));

// ---- damaged files ------------------------------------------------------------------------

struct DamagedCase {
    const char* name;
    std::vector<uint8_t> file;
    const char* fault;  // part of the message
};

std::vector<uint8_t> lengthWordTooLarge() {
    std::vector<uint8_t> file = sheetFile(80, 10, 30);
    file[5] = 62;  // two bytes more than follow the header
    return file;
}

class DamagedSheet : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedSheet, IsRefusedWithTheFault) {
    SpriteSheet sheet;
    std::string error;
    EXPECT_FALSE(decodeSpriteSheet(GetParam().file, sheet, error));
    EXPECT_NE(error.find(GetParam().fault), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSheet,
    testing::Values(DamagedCase{"Empty", {}, "too short"},
                    DamagedCase{"HeaderOnly", std::vector<uint8_t>(7, 0), "too short"},
                    DamagedCase{"HalfAFrameHeader", std::vector<uint8_t>(10, 0), "too short"},
                    DamagedCase{"LengthWordPastTheEnd", lengthWordTooLarge(), "asks for 62 bytes"},
                    // Width -1 and height 4: -4 pixels, a frame of 0 words.
                    DamagedCase{"FrameSizeZero", sheetFile(0xFFF8, 4, 4), "frame size of 0"}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(SheetLength, SmallestWholeFileIsAccepted) {
    // 7 header bytes and one frame header: a frame of nothing, but a sheet.
    const SpriteSheet sheet = decoded(sheetFile(8, 1, 2));
    EXPECT_EQ(sheet.words.size(), 2u);
}

// ---- looking sheets up in the data folder ----------------------------------------------------

class SheetFiles : public testing::Test {
  protected:
    void SetUp() override {
        PlatformConfig config;
        config.dataFolder = data.path();
        startPlatform(config);
    }
    void TearDown() override { resetAllState(); }
    TestDataFolder data;
};

TEST_F(SheetFiles, NamesMatchWhateverTheCaseAndBlanksBeforeTheDot) {
    data.remove("MONKEY.SPR");
    data.write("monkey.spr", solidSheetBytes(30, 30, 3, 77));
    for (const char* name : {"MONKEY  .SPR", "monkey.spr", "Monkey.Spr", "MONKEY.SPR"}) {
        SpriteSheet sheet;
        loadSpriteSheet(name, sheet);
        EXPECT_EQ(sheet.frameCount, 3) << name;
        EXPECT_EQ(sheet.words[2], 77 | 77 << 8) << name;
    }
}

TEST_F(SheetFiles, ReloadingResizesTheSheet) {
    SpriteSheet sheet;
    loadSpriteSheet("MONKEY.SPR", sheet);
    loadSpriteSheet("IT.SPR", sheet);
    EXPECT_EQ(sheet.words.size(), static_cast<size_t>(3 * (10 * 5 / 2 + 2)));
    EXPECT_EQ(sheet.frameSize, 27);
}

// The run ends with status 1 and one message that names the file and what is wrong with it.
std::string failureOf(std::string_view name) {
    SpriteSheet sheet;
    try {
        loadSpriteSheet(name, sheet);
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
        return end.message;
    }
    ADD_FAILURE() << name << " loaded";
    return "";
}

TEST_F(SheetFiles, MissingOrDamagedFilesEndTheRunNamingTheFile) {
    data.remove("DUCK.SPR");
    data.write("EGG.SPR", std::vector<uint8_t>(9, 0));
    data.write("FIRE.SPR", lengthWordTooLarge());
    struct Case {
        const char* name;
        const char* fault;
    };
    for (Case c : {Case{"DUCK.SPR", "no such file"}, Case{"EGG.SPR", "too short"},
                   Case{"FIRE.SPR", "length word"}}) {
        const std::string message = failureOf(c.name);
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// ---- the blit on a plain buffer ---------------------------------------------------------------

constexpr uint8_t BACKGROUND = 99;

FrameBuffer background() {
    FrameBuffer frame;
    frame.fill(BACKGROUND);
    return frame;
}

// Pixel (x, y) of every frame is given by this picture, one character a pixel: '.' colour 0,
// 'W' 255, digits their value.
std::vector<uint8_t> pictureSheet(const std::vector<std::string>& rows, int frames) {
    auto colour = [&rows](int, int x, int y) -> uint8_t {
        const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
        return c == '.' ? 0 : c == 'W' ? 255 : static_cast<uint8_t>(c - '0');
    };
    return makeSheetBytes(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), frames,
                          colour);
}

TEST(Blit, ColourZeroIsTransparentAndEveryOtherColourReplaces) {
    const SpriteSheet sheet = decoded(pictureSheet({"1.W.", ".5.1", "W.1."}, 1));
    FrameBuffer frame = background();
    drawSprite(10, 20, sheet, frame, 0);
    const char* expected[] = {"1bWb", "b5b1", "Wb1b"};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const char c = expected[y][x];
            const int colour = c == 'b' ? BACKGROUND : c == 'W' ? 255 : c - '0';
            EXPECT_EQ(at(frame, 10 + x, 20 + y), colour) << x << "," << y;
        }
    }
    EXPECT_EQ(at(frame, 14, 20), BACKGROUND);
    EXPECT_EQ(at(frame, 10, 23), BACKGROUND);
}

TEST(Blit, TheKeyIsTransparentInsteadOfColourZero) {
    const SpriteSheet sheet = decoded(pictureSheet({"17.", "7.1"}, 1));
    FrameBuffer frame = background();
    blitTransparent(frame, sheet, 0, 0, 0, 7);
    EXPECT_EQ(at(frame, 0, 0), 1);
    EXPECT_EQ(at(frame, 1, 0), BACKGROUND);
    EXPECT_EQ(at(frame, 2, 0), 0);
    EXPECT_EQ(at(frame, 0, 1), BACKGROUND);
    EXPECT_EQ(at(frame, 1, 1), 0);
}

TEST(Blit, ChosenFrameByItsFirstWord) {
    const SpriteSheet sheet = decoded(solidSheetBytes(4, 4, 3, 50));
    for (int f = 0; f < 3; ++f) {
        FrameBuffer frame = background();
        drawSprite(100, 100, sheet, frame, f * sheet.frameSize);
        EXPECT_EQ(at(frame, 100, 100), 50 + f);
        EXPECT_EQ(at(frame, 103, 103), 50 + f);
        EXPECT_EQ(at(frame, 104, 103), BACKGROUND);
    }
}

TEST(Blit, ColumnsPast319LandInTheNextRow) {
    const SpriteSheet sheet = decoded(solidSheetBytes(30, 30, 1, 9));
    FrameBuffer frame = background();
    drawSprite(300, 10, sheet, frame, 0);
    for (int y = 10; y < 40; ++y) {
        EXPECT_EQ(at(frame, 299, y), BACKGROUND) << y;
        EXPECT_EQ(at(frame, 300, y), 9) << y;
        EXPECT_EQ(at(frame, 319, y), 9) << y;
        // Columns 20..29 of row y - 1 of the frame.
        EXPECT_EQ(at(frame, 0, y + 1), 9) << y;
        EXPECT_EQ(at(frame, 9, y + 1), 9) << y;
        EXPECT_EQ(at(frame, 10, y + 1), BACKGROUND) << y;
    }
    EXPECT_EQ(at(frame, 0, 10), BACKGROUND);
    EXPECT_EQ(at(frame, 300, 40), BACKGROUND);
}

TEST(Blit, NothingBeyondTheBufferAndTheSixteenBitOffsetWrapsToTheTop) {
    const SpriteSheet sheet = decoded(solidSheetBytes(10, 30, 1, 9));
    FrameBuffer frame = background();
    drawSprite(100, 190, sheet, frame, 0);
    for (int y = 190; y < 200; ++y) EXPECT_EQ(at(frame, 100, y), 9) << y;
    // Rows 200..204 (offsets 64000..65535) lie past the buffer; from row 205 on the offset passes
    // 65535 and starts again at 0: row 205 x 100 is offset 164 = row 0 x 164.
    for (int y = 205; y < 220; ++y) EXPECT_EQ(at(frame, 164, y - 205), 9) << y;
    EXPECT_EQ(at(frame, 164, 15), BACKGROUND);
    EXPECT_EQ(at(frame, 100, 0), BACKGROUND);
}

TEST(Blit, ZeroWidthOrHeightDrawsNothing) {
    struct Shape {
        int word0, word1;
    };
    for (Shape s : {Shape{0, 30}, Shape{7, 30}, Shape{240, 0}, Shape{0, 0}}) {
        std::vector<uint8_t> file = sheetFile(s.word0, s.word1, 40);
        std::fill(file.begin() + 11, file.end(), 33);
        const SpriteSheet sheet = decoded(file);
        FrameBuffer frame = background();
        blitTransparent(frame, sheet, 0, 50, 50, 0);
        EXPECT_EQ(frame, background()) << s.word0 << " " << s.word1;
    }
}

TEST(Blit, AFramePastTheSheetDrawsNothing) {
    const SpriteSheet sheet = decoded(solidSheetBytes(10, 10, 3, 20));
    FrameBuffer frame = background();
    drawSprite(50, 50, sheet, frame, 3 * sheet.frameSize);
    drawSprite(50, 50, sheet, frame, 1000 * sheet.frameSize);
    EXPECT_EQ(frame, background());
}

TEST(Blit, OddSizedFramesTakeTheirLastPixelFromTheNextFrame) {
    // 5 x 5 frames hold 24 of their 25 pixels; the 25th is the low byte of the next frame's
    // word 0 (40), and past the last frame it is colour 0.
    const SpriteSheet sheet = decoded(solidSheetBytes(5, 5, 3, 70));
    for (int f = 0; f < 3; ++f) {
        FrameBuffer frame = background();
        drawSprite(0, 0, sheet, frame, f * sheet.frameSize);
        EXPECT_EQ(at(frame, 3, 4), 70 + f);
        EXPECT_EQ(at(frame, 4, 4), f < 2 ? 40 : BACKGROUND) << f;
        FrameBuffer keyed = background();
        blitTransparent(keyed, sheet, f * sheet.frameSize, 0, 0, 1);
        EXPECT_EQ(at(keyed, 4, 4), f < 2 ? 40 : 0) << f;
    }
}

TEST(Blit, BytesPastTheEndOfATruncatedSheetReadAsColourZero) {
    std::vector<uint8_t> file = sheetFile(80, 10, 12);  // a 10 x 10 frame with 20 of its pixels
    std::fill(file.begin() + 11, file.end(), 6);
    const SpriteSheet sheet = decoded(file);
    for (int key : {0, 6, 200}) {
        FrameBuffer frame = background();
        blitTransparent(frame, sheet, 0, 0, 0, key);
        const int present = key == 6 ? BACKGROUND : 6;
        const int missing = key == 0 ? BACKGROUND : 0;
        EXPECT_EQ(at(frame, 9, 1), present) << key;
        EXPECT_EQ(at(frame, 0, 2), missing) << key;
        EXPECT_EQ(at(frame, 9, 9), missing) << key;
        EXPECT_EQ(at(frame, 10, 9), BACKGROUND) << key;
    }
}

}  // namespace
