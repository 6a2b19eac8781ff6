/*
 * Turns the palette-indexed screen into 32-bit pixels in one of two ways. enlargement and
 * drawEnlarged make a whole-number enlargement for someone else to shrink to fit. Otherwise
 * fittedPicture works out once per size which screen pixels each output row and column samples;
 * then, frame by frame, findChangedRows finds what differs, changedBand turns that into an output
 * rectangle and drawFittedBand draws it. The samples hold for one size, so a new window size needs
 * a new FittedPicture.
 */
#include "shell/platform/host/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// Tries the full width first and falls back to the full height when that is too tall. A 1000 x 600
// window at 4:3 would need 750 rows, so the picture becomes 800 x 600 with x at 100.
PictureRect pictureRect(int width, int height, bool squarePixels) {
    double aspect = squarePixels ? 320.0 / 200.0 : 4.0 / 3.0;
    int w = width, h = static_cast<int>(std::lround(width / aspect));
    if (h > height) {
        h = height;
        w = static_cast<int>(std::lround(height * aspect));
    }
    return PictureRect{(width - w) / 2, (height - h) / 2, w, h};
}

ColourTable colourTable(const Palette& palette) {
    ColourTable colours{};
    for (int i = 0; i < 256; ++i) {
        auto level = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
        colours[i] = 0xFF000000u | level(palette[i].red) << 16 | level(palette[i].green) << 8 |
                     level(palette[i].blue);
    }
    return colours;
}

ChangedRows allRowsChanged() {
    ChangedRows changed{};
    changed.fill(ColumnSpan{0, SCREEN_WIDTH});
    return changed;
}

bool findChangedRows(const FrameBuffer& now, const FrameBuffer& was, ChangedRows& changed) {
    bool any = false;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* row = now.data() + ptrdiff_t{y} * SCREEN_WIDTH;
        const uint8_t* shown = was.data() + ptrdiff_t{y} * SCREEN_WIDTH;
        ColumnSpan& span = changed[y];
        span = ColumnSpan{};
        // An equal row keeps its empty span. Past this point some column differs, which is what
        // stops the two scans below without a bounds check. A row differing in columns 10 and 20
        // gives first 10 and last 21.
        if (std::memcmp(row, shown, SCREEN_WIDTH) == 0) continue;
        span.last = SCREEN_WIDTH;
        while (row[span.first] == shown[span.first]) ++span.first;
        while (row[span.last - 1] == shown[span.last - 1]) --span.last;
        any = true;
    }
    return any;
}

// Rounds both ratios up and takes the larger: 800 x 600 is 2.5 times the width and 3 times the
// height, so 3. The 1 covers a picture of no size.
int enlargement(const PictureRect& picture) {
    return std::max({1, (picture.w + SCREEN_WIDTH - 1) / SCREEN_WIDTH,
                     (picture.h + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT});
}

void drawEnlarged(const FrameBuffer& screen, const ColourTable& colours, int scale, void* pixels,
                  int pitch) {
    // Colours only, without the padding a larger pitch leaves at the end of a row, so the copies
    // below leave that padding alone.
    const size_t rowBytes = static_cast<size_t>(SCREEN_WIDTH) * scale * sizeof(uint32_t);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        auto* first = static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * scale * pitch;
        auto* row = reinterpret_cast<uint32_t*>(first);
        const uint8_t* source = screen.data() + ptrdiff_t{y} * SCREEN_WIDTH;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            std::fill_n(row + ptrdiff_t{x} * scale, scale, colours[source[x]]);
        }
        for (int copy = 1; copy < scale; ++copy)
            std::memcpy(first + ptrdiff_t{copy} * pitch, first, rowBytes);
    }
}

// For 800 outputs over 320 pixels each output covers 0.4 of a pixel. Output 0 covers [0, 0.4) and
// takes pixel 0 alone; output 2 covers [0.8, 1.2) and blends pixels 0 and 1 with weight 128. A
// size of 0 gives an empty list and never reaches the division.
std::vector<Sample> samplesFor(int outputSize, int screenSize) {
    std::vector<Sample> samples(static_cast<size_t>(outputSize));
    for (int o = 0; o < outputSize; ++o) {
        // The output pixel covers [start, end) in screen pixels.
        double start = static_cast<double>(o) * screenSize / outputSize;
        double end = static_cast<double>(o + 1) * screenSize / outputSize;
        int a = std::min(screenSize - 1, static_cast<int>(start));
        // The end is exclusive, so a range ending exactly on a pixel's edge does not count the
        // next pixel. A picture slightly smaller than the screen can still blend: 200 outputs over
        // 320 pixels give output 0 the range [0, 1.6), pixels 0 and 1 with weight 160.
        int b = std::min(screenSize - 1, static_cast<int>(std::ceil(end) - 1));
        if (b != a + 1) {
            // Inside one screen pixel, or smaller than the screen: the pixel at its centre.
            int centre = std::min(screenSize - 1, static_cast<int>((start + end) / 2));
            samples[o] = Sample{centre, centre, 256};
            continue;
        }
        auto weight = static_cast<uint32_t>(std::lround(256 * (b - start) / (end - start)));
        samples[o] = Sample{a, b, weight};
    }
    return samples;
}

// Red and blue share one multiplication: with weights adding up to 256, blue stays below bit 16
// and red fits in the top byte. The masks then drop the fractions left between the channels. White
// and black at weight 128 give 0xFF7F7F7F. weightA must not exceed 256, or weightB wraps round.
uint32_t blend(uint32_t a, uint32_t b, uint32_t weightA) {
    uint32_t weightB = 256 - weightA;
    uint32_t redBlue = ((a & 0xFF00FFu) * weightA + (b & 0xFF00FFu) * weightB) >> 8;
    uint32_t green = ((a & 0x00FF00u) * weightA + (b & 0x00FF00u) * weightB) >> 8;
    return 0xFF000000u | (redBlue & 0xFF00FFu) | (green & 0x00FF00u);
}

FittedPicture fittedPicture(int width, int height) {
    FittedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.columns = samplesFor(width, SCREEN_WIDTH);
    picture.rows = samplesFor(height, SCREEN_HEIGHT);
    picture.lines.assign(static_cast<size_t>(width) * 2, 0);
    return picture;
}

bool rowChanged(const FittedPicture& picture, const ChangedRows& changed, int oy) {
    return !changed[picture.rows[oy].a].empty() || !changed[picture.rows[oy].b].empty();
}

PictureRect changedBand(const FittedPicture& picture, const ChangedRows& changed, int firstRow,
                        int endRow) {
    // With no change in these rows the values stay crossed, the left scan runs to the full width
    // and the band comes out 0 wide.
    int first = SCREEN_WIDTH, last = 0;
    for (int oy = firstRow; oy < endRow; ++oy) {
        for (int y : {picture.rows[oy].a, picture.rows[oy].b}) {
            if (changed[y].empty()) continue;
            first = std::min(first, changed[y].first);
            last = std::max(last, changed[y].last);
        }
    }
    // Drops output columns whose samples lie wholly outside [first, last). At 640 wide, changed
    // columns [10, 12) give left 20 and right 24.
    const int width = static_cast<int>(picture.columns.size());
    int left = 0, right = width;
    while (left < width && picture.columns[left].b < first) ++left;
    while (right > left && picture.columns[right - 1].a >= last) --right;
    return PictureRect{left, firstRow, right - left, endRow - firstRow};
}

namespace {

// Screen row y through the colour table, fitted to the picture's width: output columns
// [first, end) of it.
void fitRow(const FittedPicture& picture, const FrameBuffer& screen, int y,
            const ColourTable& colours, uint32_t* out, int first, int end) {
    const uint8_t* row = screen.data() + ptrdiff_t{y} * SCREEN_WIDTH;
    for (int x = first; x < end; ++x) {
        const Sample& s = picture.columns[x];
        uint32_t colour = colours[row[s.a]];
        out[x] = s.weightA == 256 ? colour : blend(colour, colours[row[s.b]], s.weightA);
    }
}

}  // namespace

void drawFittedBand(FittedPicture& picture, const FrameBuffer& screen, const ColourTable& colours,
                    const PictureRect& band, void* pixels, int pitch) {
    const int first = band.x, end = band.x + band.w;
    uint32_t* lineA = picture.lines.data();
    uint32_t* lineB = picture.lines.data() + picture.columns.size();
    // Forgotten at each call, since the screen, the colours and the band's columns may differ from
    // the last one; the lines are filled between first and end only.
    int fittedA = -1, fittedB = -1;  // the screen rows lineA and lineB hold
    for (int oy = band.y; oy < band.y + band.h; ++oy) {
        const Sample& s = picture.rows[oy];
        if (fittedA != s.a) {
            // Going down the picture, the lower row of a blend becomes the upper row of a later
            // output row, so swapping the lines saves fitting it again.
            if (fittedB == s.a) {
                std::swap(lineA, lineB);
                std::swap(fittedA, fittedB);
            } else {
                fitRow(picture, screen, s.a, colours, lineA, first, end);
                fittedA = s.a;
            }
        }
        // The band's pixels begin at its own left column.
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                                static_cast<size_t>(oy - band.y) * pitch);
        if (s.weightA == 256) {
            std::memcpy(out, lineA + first, static_cast<size_t>(band.w) * sizeof(uint32_t));
            continue;
        }
        if (fittedB != s.b) {
            fitRow(picture, screen, s.b, colours, lineB, first, end);
            fittedB = s.b;
        }
        // The lines are indexed by picture column, the output by band column, hence the shift by
        // first.
        for (int x = first; x < end; ++x) out[x - first] = blend(lineA[x], lineB[x], s.weightA);
    }
}
