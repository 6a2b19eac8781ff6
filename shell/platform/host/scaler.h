#pragma once
// The picture scaler: where the 320x200 screen stands in a window of any size, and the screen
// drawn in 32-bit colours at that size with even, sharp pixels. Free of any backend, so that every
// backend shows the same picture and the tests check it without a window.
//
// Called by the backends' windows as they draw a frame and as their size changes.
#include <array>
#include <cstdint>
#include <vector>

#include "shell/platform/machine/display.h"

// A rectangle of pixels: its top-left corner, its width and its height.
struct PictureRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const PictureRect&) const = default;
};

// The largest picture of the monitor's shape that fits a window of width x height, centred in it:
// 4:3 as on a monitor of the time, each pixel 1.2 times taller than wide; or square pixels.
PictureRect pictureRect(int width, int height, bool squarePixels);

// Each palette entry as 0xFFRRGGBB, a 6-bit level v widened to 8 bits as (v << 2) | (v >> 4).
using ColourTable = std::array<uint32_t, 256>;
ColourTable colourTable(const Palette& palette);

// The columns [first, last) of a screen row that differ from what the window shows.
struct ColumnSpan {
    int first = 0;
    int last = 0;
    bool empty() const { return first >= last; }
};
using ChangedRows = std::array<ColumnSpan, SCREEN_HEIGHT>;

// Every row changed from its first column to its last.
ChangedRows allRowsChanged();
// Which columns of each row of `now` differ from `was`; false when nothing differs.
bool findChangedRows(const FrameBuffer& now, const FrameBuffer& was, ChangedRows& changed);

// ---- enlarged by a whole number, for a smooth copy to fit -----------------------------------

// The smallest whole enlargement of the screen at least as large as the picture (at least 1).
int enlargement(const PictureRect& picture);
// The screen through the colour table, each pixel a square of scale x scale: rows of
// 320 x scale colours, pitch bytes apart.
void drawEnlarged(const FrameBuffer& screen, const ColourTable& colours, int scale, void* pixels,
                  int pitch);

// ---- fitted straight at the picture's size ------------------------------------------------

// Where an output row (or column) of the picture takes its colour: from screen row a, blended
// with row b where the output row straddles the two; weightA of 256 is row a alone.
struct Sample {
    int a = 0;
    int b = 0;
    uint32_t weightA = 256;
    bool operator==(const Sample&) const = default;
};

// The same look as the enlarged screen fitted by a smooth copy: an output pixel wholly inside a
// screen pixel takes its colour, one that straddles two blends them by how much of it lies in
// each, and one smaller than a screen pixel takes the pixel at its centre.
std::vector<Sample> samplesFor(int outputSize, int screenSize);
// a x weightA/256 + b x (256 - weightA)/256, channel by channel; the top byte 0xFF.
uint32_t blend(uint32_t a, uint32_t b, uint32_t weightA);

// The picture's samples and two rows of scratch space.
struct FittedPicture {
    int width = 0;
    int height = 0;
    std::vector<Sample> columns;
    std::vector<Sample> rows;
    std::vector<uint32_t> lines;  // two screen rows fitted to the width, reused row after row
};
FittedPicture fittedPicture(int width, int height);

// Whether output row oy samples a changed screen row.
bool rowChanged(const FittedPicture& picture, const ChangedRows& changed, int oy);
// Output rows [firstRow, endRow), and the output columns that sample any changed column of the
// screen rows they sample.
PictureRect changedBand(const FittedPicture& picture, const ChangedRows& changed, int firstRow,
                        int endRow);
// The band of the fitted picture through the colour table: the band's own rows of colours, its
// top-left pixel first, pitch bytes apart.
void drawFittedBand(FittedPicture& picture, const FrameBuffer& screen, const ColourTable& colours,
                    const PictureRect& band, void* pixels, int pitch);
