// Sprite sheets and the blit on inputs the fuzzer found: each case once crashed, overflowed or ran
// slowly. The sanitizer build checks that nothing reads or writes outside its buffers; the cases
// check that the result is the one the 16-bit blit gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "graphics/sprites.h"
#include "support/test_data.h"

namespace {

SpriteSheet decoded(const std::vector<uint8_t>& file) {
    SpriteSheet sheet;
    std::string error;
    EXPECT_TRUE(decodeSpriteSheet(file, sheet, error)) << error;
    return sheet;
}

// Both frames of a 3 x 2 sheet in colours 1..12, no pixel transparent.
SpriteSheet smallSheet() {
    return decoded(makeSheetBytes(3, 2, 2, [](int frame, int x, int y) {
        return static_cast<uint8_t>(1 + frame * 6 + y * 3 + x);
    }));
}

// The whole frame on the heap, so that the address sanitizer guards both ends.
std::unique_ptr<FrameBuffer> drawnAt(const SpriteSheet& sheet, int x, int y, int firstWord) {
    auto frame = std::make_unique<FrameBuffer>();
    drawSprite(x, y, sheet, *frame, firstWord);
    return frame;
}

struct FarPosition {
    const char* name;
    int x, y;
    int sameX, sameY;  // the same place within 16 bits
};

class FarPositions : public testing::TestWithParam<FarPosition> {};

// The offset of every pixel is a 16-bit number, so a position counts only modulo 65536 in x and
// in y; far positions once overflowed the offset arithmetic (320 * y in a plain int).
TEST_P(FarPositions, DrawWhereTheirSixteenBitValuesDraw) {
    const FarPosition& p = GetParam();
    const SpriteSheet sheet = smallSheet();
    for (int frame = 0; frame < 2; ++frame) {
        const int firstWord = frame * sheet.frameSize;
        const auto far = drawnAt(sheet, p.x, p.y, firstWord);
        const auto near = drawnAt(sheet, p.sameX, p.sameY, firstWord);
        EXPECT_EQ(*far, *near) << "frame " << frame;
        EXPECT_NE(*near, FrameBuffer{}) << "frame " << frame << " drew nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fuzzed, FarPositions,
    testing::Values(
        // The first finding: a header word scaled by 65537 for x and y.
        FarPosition{"ScaledHeaderWords", 10536 * 65537, 11050 * 65537, 10536, 11050},
        FarPosition{"LargestAndSmallest", INT_MAX, INT_MIN, -1, 0},
        FarPosition{"SmallestAndLargest", INT_MIN, INT_MAX, 0, -1},
        FarPosition{"WholeTurnsAway", 100 + 65536, 50 - 3 * 65536, 100, 50},
        FarPosition{"FarLeftOfTheScreen", 5 - 20000 * 65536, 7, 5, 7},
        FarPosition{"JustPastSixteenBits", 32768, 32768, -32768, -32768}),
    [](const testing::TestParamInfo<FarPosition>& info) { return std::string(info.param.name); });

// A sheet file of one frame header (width x 8, height) and dataBytes bytes after it, each pixel
// byte a colour from 1 to 250, none of them 0.
std::vector<uint8_t> tallSheetFile(int width, int height, int dataBytes) {
    std::vector<uint8_t> file(static_cast<size_t>(SPRITE_FILE_HEADER + dataBytes), 0);
    file[0] = 0xFD;
    file[5] = static_cast<uint8_t>(dataBytes & 0xFF);
    file[6] = static_cast<uint8_t>(dataBytes >> 8);
    const int word0 = width * 8;
    file[7] = static_cast<uint8_t>(word0 & 0xFF);
    file[8] = static_cast<uint8_t>(word0 >> 8);
    file[9] = static_cast<uint8_t>(height & 0xFF);
    file[10] = static_cast<uint8_t>(height >> 8);
    for (size_t i = SPRITE_FILE_HEADER + 4; i < file.size(); ++i) {
        file[i] = static_cast<uint8_t>(1 + i % 250);
    }
    return file;
}

// The blit as the stored code runs it, pixel by pixel over the whole height: the frame's bytes
// come straight from the file, and past the end of the loaded data every byte is colour 0.
void referenceBlit(const std::vector<uint8_t>& file, int rows, int x, int y, uint8_t key,
                   FrameBuffer& destination) {
    const int width = (file[7] | file[8] << 8) >> 3;
    const size_t loaded = std::min<size_t>(file[5] | file[6] << 8, (file.size() - 7) / 2 * 2);
    size_t index = 4;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < width; ++c, ++index) {
            const uint8_t p = index < loaded ? file[SPRITE_FILE_HEADER + index] : 0;
            const auto offset = static_cast<uint16_t>(SCREEN_WIDTH * (y + r) + x + c);
            if (p != key && offset < FRAME_BYTES) destination[offset] = p;
        }
    }
}

struct TallFrame {
    const char* name;
    int width, height, dataBytes;
    int x, y;
    uint8_t key;
    int referenceRows;  // the whole height where that is quick to walk pixel by pixel
};

class TallFrames : public testing::TestWithParam<TallFrame> {};

// A header may claim up to 8191 x 65535 pixels for a sheet of a few bytes. Past the sheet's end a
// key other than 0 stores colour 0 pixel by pixel; the blit must give that picture without walking
// half a billion pixels (the fuzzer's first such sheet took 12 s to draw once).
TEST_P(TallFrames, DrawAsTheWholeHeightWould) {
    const TallFrame& t = GetParam();
    const std::vector<uint8_t> file = tallSheetFile(t.width, t.height, t.dataBytes);
    const SpriteSheet sheet = decoded(file);
    auto drawn = std::make_unique<FrameBuffer>();
    auto expected = std::make_unique<FrameBuffer>();
    drawn->fill(77);
    expected->fill(77);
    blitTransparent(*drawn, sheet, 0, t.x, t.y, t.key);
    referenceBlit(file, t.referenceRows, t.x, t.y, t.key, *expected);
    EXPECT_EQ(*drawn, *expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fuzzed, TallFrames,
    testing::Values(
        // Narrow frames, checked against every one of their rows.
        TallFrame{"OneColumnFullHeight", 1, 65535, 200, 10, 5, 0xFD, 65535},
        TallFrame{"SevenColumnsFullHeight", 7, 65535, 60, 300, 190, 0xFD, 65535},
        TallFrame{"SixtyFourColumnsFullHeight", 64, 65535, 1000, 0, 0, 1, 65535},
        TallFrame{"ScreenWideRows", 320, 20000, 3000, 17, 3, 0x80, 20000},
        TallFrame{"WiderThanTheScreen", 4095, 2000, 9000, -5, 100, 0xFF, 2000},
        TallFrame{"ColourZeroSkipsThePast", 64, 65535, 1000, 3, 3, 0, 65535},
        // The fuzzer's sheet: 4095 x 65535 from 200 bytes. Past the data the rows store 0 at the
        // offsets of the rows 1024 before them (320 x 1024 is 5 x 65536), so its first 1025 rows
        // make the whole picture, as the narrow cases above show for their full heights.
        TallFrame{"FuzzedHugeHeader", 4095, 65535, 200, 300, 190, 0xFD, 1025}),
    [](const testing::TestParamInfo<TallFrame>& info) { return std::string(info.param.name); });

}  // namespace
