// Bitmap text: the row colours, the seven visible glyph columns, the boxes, the shadow and the
// returned x, drawn with shapes of the test's own so that the built-in font may change.
#include "graphics/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/font.h"
#include "shell/startup.h"

namespace {

// The value differs from the row, box and shadow colours used in these tests, so a pixel that
// still holds it was not drawn on.
constexpr uint8_t BACKGROUND = 200;
constexpr int TOP_COLOUR = 100;  // rows 100, 97, ..., 79: none of them the background or a box
constexpr int BOX_COLOUR = 5;

// Glyph bit 7 is the leftmost and shows at cell column 1, bit 1 at column 7. So 0xA0, bits 7 and
// 5, gives columns 1 and 3, and 0x06, bits 2 and 1, gives columns 6 and 7.
RomFont testFont() {
    RomFont font;
    auto glyph = [&font](char c, std::array<uint8_t, 8> rows) {
        font.glyphs[static_cast<unsigned char>(c)] = rows;
    };
    glyph('F', {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // full
    glyph('1', {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01});  // the last column only
    glyph('P', {0x80, 0x01, 0xAA, 0x55, 0xFF, 0x00, 0x81, 0x7E});  // a pattern per row
    glyph('S', {0xA0, 0xA0, 0xA0, 0xA0, 0x20, 0x20, 0x20, 0x20});  // bars at columns 1 and 3
    glyph('R', {0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06});  // columns 6 and 7
    return font;
}

// There is no range check: an x outside 0..319 would read a pixel of a neighbouring row, so
// callers pass only positions on the screen.
uint8_t pixel(int x, int y) {
    return visibleScreen()[static_cast<size_t>(y * SCREEN_WIDTH + x)];
}

// The screen around some text, a character a pixel: '.' untouched, '#' a glyph row colour,
// '0' colour 0, 'b' the box colour.
std::vector<std::string> picture(int left, int top, int width, int height) {
    std::vector<std::string> rows;
    for (int y = top; y < top + height; ++y) {
        std::string row;
        for (int x = left; x < left + width; ++x) {
            const int c = pixel(x, y);
            // The eight row colours run from 100 down to 79 in steps of 3, so the picture is
            // meaningful only for text drawn with TOP_COLOUR. Any other value becomes '?', which
            // makes a comparison fail instead of passing for a glyph.
            const bool glyphColour =
                c <= TOP_COLOUR && c >= TOP_COLOUR - 21 && (TOP_COLOUR - c) % 3 == 0;
            row += c == BACKGROUND   ? '.'
                   : c == 0          ? '0'
                   : c == BOX_COLOUR ? 'b'
                   : glyphColour     ? '#'
                                     : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

class Text : public testing::Test {
  protected:
    void SetUp() override {
        startPlatform(PlatformConfig{});
        // The font and the background go in after startPlatform, so that the start-up cannot
        // replace them.
        setRomFont(testFont());
        visibleScreen().fill(BACKGROUND);
    }
    void TearDown() override {
        // The font is put back explicitly so that later tests do not draw with these shapes.
        setRomFont(builtinFont());
        resetAllState();
    }
};

TEST_F(Text, OneCharacterNearTheBottom) {
    // After the text come x, y, the advance, the extra box height, the top row's colour, the box
    // colour and the shadow switch. Without a box the result is x plus the advance for each
    // character, here 35 + 8 = 43.
    EXPECT_EQ(drawText("F", 35, 190, 8, 0, 25, 0, 0), 43);
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(pixel(35, 190 + j), BACKGROUND) << "the cell's first column is never drawn";
        for (int x = 36; x <= 42; ++x) EXPECT_EQ(pixel(x, 190 + j), 25 - 3 * j) << x << "," << j;
        EXPECT_EQ(pixel(43, 190 + j), BACKGROUND);
    }
    EXPECT_EQ(pixel(36, 190), 25);
    EXPECT_EQ(pixel(36, 197), 4);
    EXPECT_EQ(pixel(36, 198), BACKGROUND);
}

struct RowColourCase {
    int topColour;
    std::array<int, 8> rows;
};

class RowColours : public Text, public testing::WithParamInterface<RowColourCase> {};

// Colours wrap as unsigned bytes: from 6 the rows go 6, 3, 0 and then 253, and a top colour of 281
// gives the same rows as 25.
TEST_P(RowColours, StepDownThreeEntriesARowInEightBits) {
    drawText("F", 10, 10, 8, 0, GetParam().topColour, 0, 0);
    // Column 11 is sampled because column 10, the cell's first, stays undrawn; F has every bit
    // set, so each row shows its colour there.
    for (int j = 0; j < 8; ++j) EXPECT_EQ(pixel(11, 10 + j), GetParam().rows[j]) << "row " << j;
}

INSTANTIATE_TEST_SUITE_P(Colours, RowColours,
                         testing::Values(RowColourCase{25, {25, 22, 19, 16, 13, 10, 7, 4}},
                                         RowColourCase{6, {6, 3, 0, 253, 250, 247, 244, 241}},
                                         RowColourCase{2, {2, 255, 252, 249, 246, 243, 240, 237}},
                                         RowColourCase{155,
                                                       {155, 152, 149, 146, 143, 140, 137, 134}},
                                         RowColourCase{25 + 256, {25, 22, 19, 16, 13, 10, 7, 4}}));

TEST_F(Text, GlyphBitsSevenToOneShowAndTheLastColumnNot) {
    drawText("P1", 50, 60, 8, 0, TOP_COLOUR, 0, 0);
    const RomFont font = testFont();
    const std::array<uint8_t, 8>& shape = font.glyphs['P'];
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(pixel(50, 60 + j), BACKGROUND);
        for (int c = 0; c < 7; ++c) {
            // Row 2 of P is 0xAA: c = 0 tests bit 7, which is set, so x 51 holds 100 - 6 = 94, and
            // c = 1 tests bit 6, which is clear, so x 52 stays background.
            const bool set = (shape[static_cast<size_t>(j)] >> (7 - c)) & 1;
            EXPECT_EQ(pixel(51 + c, 60 + j), set ? TOP_COLOUR - 3 * j : BACKGROUND)
                << "column " << c << " row " << j;
        }
        // The second character shows only glyph bit 0, so nothing of it.
        for (int x = 58; x < 66; ++x) EXPECT_EQ(pixel(x, 60 + j), BACKGROUND) << x;
    }
}

TEST_F(Text, EmptyTextDrawsNothingAndKeepsX) {
    // This has to be a copy, since a reference to the visible screen would be compared with
    // itself.
    const FrameBuffer before = visibleScreen();
    EXPECT_EQ(drawText("", 77, 20, 8, 0, TOP_COLOUR, 0, 1), 77);
    // Even with a box colour and the shadow on, no characters means no box.
    EXPECT_EQ(drawText("", 77, 20, 8, 0, TOP_COLOUR, BOX_COLOUR, 1), 77);
    EXPECT_EQ(visibleScreen(), before);
}

// ---- boxes ------------------------------------------------------------------------------------

struct BoxCase {
    const char* name;
    const char* text;
    int boxColour, boxExtraHeight;
    int16_t returnedX;
    int right, bottom;  // of the painted area, which starts at (100, 50); right < 100: no box
    int paint;
};

class Boxes : public Text, public testing::WithParamInterface<BoxCase> {};

// The texts are spaces, so that only box pixels are expected. The scan reaches past the largest
// painted area, x 100..123 and y 50..59, on every side, so a box that is too big fails too.
TEST_P(Boxes, CoverTheCellsAndTheAdvanceButNotAfterTheLastCharacter) {
    const BoxCase& c = GetParam();
    EXPECT_EQ(drawText(c.text, 100, 50, 8, c.boxExtraHeight, TOP_COLOUR, c.boxColour, 0),
              c.returnedX);
    for (int y = 49; y <= 61; ++y) {
        for (int x = 99; x <= 125; ++x) {
            // In the NoBox case right is 0, so no pixel counts as inside and the whole area must
            // stay background.
            const bool inside = x >= 100 && x <= c.right && y >= 50 && y <= c.bottom;
            EXPECT_EQ(pixel(x, y), inside ? c.paint : BACKGROUND) << x << "," << y;
        }
    }
}

// The advance after the last character is dropped when there is a box: two characters return 108,
// not 116. The areas fit a first box of 16 x 10 pixels (cell plus advance, extra height 2) and a
// last one of 8 x 8. Colour 256 still counts as a box, although its low byte paints 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, Boxes,
    testing::Values(
        BoxCase{"TwoCharacters", "  ", BOX_COLOUR, 0, 108, 115, 57, BOX_COLOUR},
        BoxCase{"ThreeCharacters", "   ", 9, 0, 116, 123, 57, 9},
        BoxCase{"ExtraHeightOnAllButTheLast", "  ", BOX_COLOUR, 2, 108, 115, 59, BOX_COLOUR},
        BoxCase{"OneCharacterLosesAdvanceAndExtra", " ", BOX_COLOUR, 2, 100, 107, 57, BOX_COLOUR},
        BoxCase{"Colour256IsColourZero", "  ", 256, 0, 108, 115, 57, 0},
        BoxCase{"NoBox", "  ", 0, 0, 116, 0, 0, 0}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// ---- the shadow -------------------------------------------------------------------------------

TEST_F(Text, ShadowLiesTwoRightTwoDownBehindTheGlyph) {
    EXPECT_EQ(drawText("S", 40, 40, 8, 0, TOP_COLOUR, 0, 1), 48);
    // The shadow of the left bar falls on column 3, where the right bar covers it, so only the
    // right bar's shadow shows, at column 5. It starts two rows down and ends at row 9, two below
    // the glyph.
    const std::vector<std::string> expected = {
        ".#.#......", ".#.#......", ".#.#.0....", ".#.#.0....", "...#.0....",
        "...#.0....", "...#.0....", "...#.0....", ".....0....", ".....0....",
    };
    EXPECT_EQ(picture(40, 40, 10, 10), expected);
    EXPECT_EQ(pixel(45, 50), BACKGROUND);
}

TEST_F(Text, NextBoxCoversTheShadowsLastTwoColumns) {
    drawText("RR", 100, 50, 8, 0, TOP_COLOUR, BOX_COLOUR, 1);
    // The first R's shadow lies at x 108..109, y 52..59. The second box starts at x 108 and ends
    // at y 57, so only rows 58 and 59 of that shadow survive; the last shadow, at x 116..117, has
    // no box after it and stays whole.
    const std::vector<std::string> expected = {
        "bbbbbb##bbbbbb##..", "bbbbbb##bbbbbb##..", "bbbbbb##bbbbbb##00", "bbbbbb##bbbbbb##00",
        "bbbbbb##bbbbbb##00", "bbbbbb##bbbbbb##00", "bbbbbb##bbbbbb##00", "bbbbbb##bbbbbb##00",
        "........00......00", "........00......00",
    };
    EXPECT_EQ(picture(100, 50, 18, 10), expected);
}

TEST_F(Text, PartlyOffTheScreenKeepsTheVisibleColumns) {
    drawText("P", -3, 196, 8, 0, TOP_COLOUR, 0, 0);
    // Row 0 of P is bit 7 only: cell column 1, off the screen. Row 2 (0xAA) shows at columns
    // 1, 3, 5, 7 of the cell, that is x -2, 0, 2, 4.
    EXPECT_EQ(pixel(0, 198), TOP_COLOUR - 6);
    // Bit 4 of 0xAA is clear, so the gap between the bars stays untouched.
    EXPECT_EQ(pixel(1, 198), BACKGROUND);
    EXPECT_EQ(pixel(2, 198), TOP_COLOUR - 6);
    EXPECT_EQ(pixel(4, 198), TOP_COLOUR - 6);
    // The cell spans x -3..4, so x 5 is the first column to its right.
    EXPECT_EQ(pixel(5, 198), BACKGROUND);
}

}  // namespace
