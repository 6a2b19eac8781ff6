// The drawing primitives the screens and the lettering are built on: patterned lines, boxes, the
// flood fill and text at a cursor position, all straight on the visible screen.
#include "shell/platform/machine/draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/font.h"
#include "shell/startup.h"

namespace {

// The tests paint the visible screen one flat colour, call a drawing function and read the result
// back from that same buffer. pixel looks at one place, while countColour goes over the whole
// screen and so catches stray pixels that no one thought to look for. The fixture starts the
// platform before the first drawing call and resets it afterwards, because screen, cursor and font
// are shared state. The shapes are drawn in colours other than 200, so an untouched pixel can be
// told from a drawn one.
constexpr uint8_t BACKGROUND = 200;

// There is no range check: x = 320 would read the first pixel of the next row, so callers must
// stay within the screen.
int pixel(int x, int y) {
    return visibleScreen()[static_cast<size_t>(y * SCREEN_WIDTH + x)];
}

int countColour(int colour) {
    int n = 0;
    for (uint8_t p : visibleScreen()) n += p == colour;
    return n;
}

class Drawing : public testing::Test {
  protected:
    void SetUp() override {
        startPlatform(PlatformConfig{});
        // This comes after startPlatform so that the background replaces whatever the start left
        // on the screen.
        visibleScreen().fill(BACKGROUND);
    }
    void TearDown() override {
        // The printText test installs a font of its own; putting the built-in one back here
        // happens even when that test fails.
        setRomFont(builtinFont());
        resetAllState();
    }
};

// ---- drawLine -------------------------------------------------------------------------------

class LineStyle : public Drawing, public testing::WithParamInterface<uint16_t> {};

TEST_P(LineStyle, PixelKIsSetWhenBit15MinusKMod16IsSet) {
    const uint16_t style = GetParam();
    // The cast keeps the sixteen bits, so 0x8000 goes in as -32768. From x = 10 to 49 there are 40
    // pixels, enough for the pattern to start over at k = 16 and k = 32.
    drawLine(10, 5, 49, 5, 7, static_cast<int16_t>(style));
    for (int k = 0; k < 40; ++k) {
        const bool set = (style >> (15 - k % 16)) & 1;
        // A clear bit must leave the pixel as it was, not paint it 0. With 0xA5C3, which begins
        // 1010, pixels 0 and 2 are drawn and 1 and 3 stay background.
        EXPECT_EQ(pixel(10 + k, 5), set ? 7 : BACKGROUND) << "pixel " << k;
    }
    EXPECT_EQ(pixel(9, 5), BACKGROUND);
    EXPECT_EQ(pixel(50, 5), BACKGROUND);
}

INSTANTIATE_TEST_SUITE_P(Styles, LineStyle,
                         testing::Values(0xFFFF, 0x0000, 0x8000, 0x0001, 0x5555, 0xA5C3, 0x00FF,
                                         0x7F80));

struct LineEnds {
    int x1, y1, x2, y2;
    int firstX, firstY;  // the pixel drawn as k = 0
};

class LineDirection : public Drawing, public testing::WithParamInterface<LineEnds> {};

TEST_P(LineDirection, IsDrawnFromTheEndWithTheSmallerX) {
    const LineEnds& l = GetParam();
    // Only bit 15 is set, so the picture shows where counting began. For the ends 41 and 10 on row
    // 5 the pixels are x = 10 and 26; counted from the other end they would be 41 and 25.
    drawLine(l.x1, l.y1, l.x2, l.y2, 7, static_cast<int16_t>(0x8000));
    EXPECT_EQ(pixel(l.firstX, l.firstY), 7);
    EXPECT_EQ(countColour(7), 2) << "pixels 0 and 16 of 32";
    // This has to be a copy, since the screen is cleared and drawn on again before the comparison.
    const FrameBuffer oneWay = visibleScreen();
    visibleScreen().fill(BACKGROUND);
    drawLine(l.x2, l.y2, l.x1, l.y1, 7, static_cast<int16_t>(0x8000));
    EXPECT_EQ(visibleScreen(), oneWay) << "both orders of the ends draw the same";
}

// Every line is 32 pixels long. The third case starts at its lower end, which shows that x decides
// and not y.
INSTANTIATE_TEST_SUITE_P(Lines, LineDirection,
                         testing::Values(LineEnds{41, 5, 10, 5, 10, 5},     // right to left
                                         LineEnds{10, 5, 41, 5, 10, 5},     // left to right
                                         LineEnds{41, 9, 10, 40, 10, 40},   // up to the right
                                         LineEnds{10, 9, 41, 40, 10, 9}));  // down to the right

// Without a style argument the lines are solid. Both ends are included, so y = 5 to 15 gives 11
// pixels and the diagonal gives one for each of its 10 columns.
TEST_F(Drawing, LineShapes) {
    drawLine(5, 5, 5, 15, 3);
    drawLine(20, 0, 29, 9, 4);
    for (int y = 5; y <= 15; ++y) EXPECT_EQ(pixel(5, y), 3) << y;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pixel(20 + i, i), 4) << i;
    EXPECT_EQ(countColour(3), 11);
    EXPECT_EQ(countColour(4), 10);
}

TEST_F(Drawing, LinesAreClippedAndCountTheirPatternFromTheRealEnd) {
    // k = 0 at x = -10, off the screen; k = 16 at x = 6 is the only pixel shown.
    drawLine(-10, 5, 20, 5, 7, static_cast<int16_t>(0x8000));
    // The next set pixel, k = 32, would be at x = 22, past the end at 20. A pattern restarted at
    // the screen's edge would show x = 0 and 16 instead.
    EXPECT_EQ(countColour(7), 1);
    EXPECT_EQ(pixel(6, 5), 7);
    // Across the whole screen: row 100 only, nothing wraps into the rows beside it.
    drawLine(-100, 100, 500, 100, 8);
    for (int x = 0; x < SCREEN_WIDTH; ++x) EXPECT_EQ(pixel(x, 100), 8) << x;
    EXPECT_EQ(countColour(8), SCREEN_WIDTH);
    // Wholly off the screen.
    drawLine(-50, -5, 400, -5, 9);
    // Without clipping in x, the point (330, 10) would have offset 3530, which is the visible
    // pixel (10, 11).
    drawLine(330, 10, 400, 190, 9);
    drawLine(10, 200, 300, 250, 9);
    EXPECT_EQ(countColour(9), 0);
}

// 0x1FF is 511 and keeps 255, 263 keeps 7, and -2 keeps 254. The three shapes lie on separate rows
// so that none covers another.
TEST_F(Drawing, OnlyTheLowEightBitsOfAColourCount) {
    drawLine(0, 0, 3, 0, 0x1FF);
    fillBox(0, 1, 3, 1, 256 + 7);
    drawBox(0, 3, 3, 5, -2);
    EXPECT_EQ(pixel(0, 0), 255);
    EXPECT_EQ(pixel(3, 1), 7);
    EXPECT_EQ(pixel(0, 3), 254);
}

// ---- boxes ------------------------------------------------------------------------------------

struct Corners {
    int x1, y1, x2, y2;
};

class BoxOutlines : public Drawing, public testing::WithParamInterface<Corners> {};

TEST_P(BoxOutlines, OutlineAndFillIncludeBothCorners) {
    const Corners& c = GetParam();
    drawBox(c.x1, c.y1, c.x2, c.y2, 7);
    // The corner sets all name the rectangle 10..30 by 20..25, so the limits can be fixed here.
    // The scan goes two pixels beyond it on each side to catch an outline that is too large.
    for (int y = 18; y <= 27; ++y) {
        for (int x = 8; x <= 32; ++x) {
            const bool inside = x >= 10 && x <= 30 && y >= 20 && y <= 25;
            const bool edge = inside && (x == 10 || x == 30 || y == 20 || y == 25);
            EXPECT_EQ(pixel(x, y), edge ? 7 : BACKGROUND) << "outline " << x << "," << y;
        }
    }
    // The fill goes over the outline without clearing first, so the edge pixels must change from 7
    // to 9 as well.
    fillBox(c.x1, c.y1, c.x2, c.y2, 9);
    for (int y = 18; y <= 27; ++y) {
        for (int x = 8; x <= 32; ++x) {
            const bool inside = x >= 10 && x <= 30 && y >= 20 && y <= 25;
            EXPECT_EQ(pixel(x, y), inside ? 9 : BACKGROUND) << "fill " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CornerOrders, BoxOutlines,
                         testing::Values(Corners{10, 20, 30, 25}, Corners{30, 25, 10, 20},
                                         Corners{30, 20, 10, 25}, Corners{10, 25, 30, 20}));

struct ClippedFill {
    Corners corners;
    // These corners must be given top left first, because the expected area is computed from them.
    Corners shown;
};

class FillClipping : public Drawing, public testing::WithParamInterface<ClippedFill> {};

TEST_P(FillClipping, KeepsToTheScreen) {
    const ClippedFill& c = GetParam();
    fillBox(c.corners.x1, c.corners.y1, c.corners.x2, c.corners.y2, 9);
    // Both corners count, hence the + 1: the visible part 0..3 by 0..3 is 16 pixels. Comparing
    // with the whole screen's count also finds pixels that wrapped into another row.
    const int area = (c.shown.x2 - c.shown.x1 + 1) * (c.shown.y2 - c.shown.y1 + 1);
    EXPECT_EQ(countColour(9), area);
    EXPECT_EQ(pixel(c.shown.x1, c.shown.y1), 9);
    EXPECT_EQ(pixel(c.shown.x2, c.shown.y2), 9);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, FillClipping,
                         testing::Values(ClippedFill{{-5, -5, 3, 3}, {0, 0, 3, 3}},
                                         ClippedFill{{310, 190, 400, 300}, {310, 190, 319, 199}},
                                         ClippedFill{{-10, 100, 500, 100}, {0, 100, 319, 100}},
                                         ClippedFill{{5, 5, 5, 5}, {5, 5, 5, 5}}));

// ---- floodFill ------------------------------------------------------------------------------

TEST_F(Drawing, FloodFillStopsOnlyAtTheBorderColour) {
    drawBox(10, 10, 30, 30, 7);
    visibleScreen()[20 * SCREEN_WIDTH + 20] = 12;  // inside, another colour: filled too
    visibleScreen()[50 * SCREEN_WIDTH + 50] = 12;  // outside: left alone
    // The third argument is the fill colour and the fourth the border colour.
    floodFill(15, 15, 9, 7);
    for (int y = 11; y <= 29; ++y) {
        for (int x = 11; x <= 29; ++x) EXPECT_EQ(pixel(x, y), 9) << x << "," << y;
    }
    EXPECT_EQ(countColour(9), 19 * 19);
    // The outline is whole: four sides of 21 pixels less the four corners counted twice.
    EXPECT_EQ(countColour(7), 80);
    EXPECT_EQ(pixel(50, 50), 12);
}

TEST_F(Drawing, FloodFillFromOutsideLeavesTheInside) {
    drawBox(10, 10, 30, 30, 7);
    floodFill(0, 0, 9, 7);
    EXPECT_EQ(pixel(20, 20), BACKGROUND);
    EXPECT_EQ(pixel(319, 199), 9);
    // The box with its border takes 21 x 21 = 441 pixels; everything else must be filled, right to
    // the far corner.
    EXPECT_EQ(countColour(9), FRAME_BYTES - 21 * 21);
}

TEST_F(Drawing, FloodFillDoesNotSlipThroughADiagonal) {
    // Neighbouring pixels of this line touch only at their corners, so a fill that also stepped
    // diagonally would leak through. The line runs down to the last row, leaving no way around its
    // end.
    drawLine(0, 0, 199, 199, 7);
    floodFill(100, 10, 9, 7);
    EXPECT_EQ(pixel(300, 150), 9);
    EXPECT_EQ(pixel(10, 100), BACKGROUND);
}

TEST_F(Drawing, FloodFillOnTheBorderDrawsNothing) {
    drawBox(10, 10, 30, 30, 7);
    const FrameBuffer before = visibleScreen();
    // The starting point lies on the box's left edge, so it already has the border colour.
    floodFill(10, 20, 9, 7);
    EXPECT_EQ(visibleScreen(), before);
}

// ---- printText ------------------------------------------------------------------------------

TEST_F(Drawing, PrintTextRepaintsWholeCellsAndMovesToTheNextRow) {
    RomFont font;
    font.glyphs['P'] = {0x80, 0x01, 0xAA, 0x55, 0xFF, 0x00, 0x81, 0x7E};
    setRomFont(font);
    // Rows and columns count from 1, so the cell's corner is x = (5 - 1) * 8 and y = (3 - 1) * 8.
    printText(3, 5, "P ");
    // Row 3, column 5 is the cell at (32, 16); all eight columns of the shape show.
    for (int r = 0; r < 8; ++r) {
        for (int b = 0; b < 8; ++b) {
            const bool set = (font.glyphs['P'][static_cast<size_t>(r)] >> (7 - b)) & 1;
            // Clear bits are painted 0 rather than left as background, so new text fully replaces
            // what was in the cell.
            EXPECT_EQ(pixel(32 + b, 16 + r), set ? 15 : 0) << b << "," << r;
            EXPECT_EQ(pixel(40 + b, 16 + r), 0) << "a blank clears its cell";
        }
        EXPECT_EQ(pixel(31, 16 + r), BACKGROUND);
        EXPECT_EQ(pixel(48, 16 + r), BACKGROUND);
    }
    EXPECT_EQ(countColour(BACKGROUND), FRAME_BYTES - 2 * 64);
    // The cursor ends at the first column of the following row, not after the last character.
    EXPECT_EQ(platform.cursorRow, 4);
    EXPECT_EQ(platform.cursorColumn, 1);
}

}  // namespace
