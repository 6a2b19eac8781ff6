/*
 * Draws sheets into one RGB picture in three passes: each entry is measured into a card, the cards
 * are placed in wrapping rows, and only then, with the total size known, is the canvas allocated
 * and each card drawn at its place. Measuring and drawing share the gap and label constants and
 * the function that builds the detail line, so a change to what is drawn must be matched in what
 * is measured. A separate function joins the frames of one sheet into a strip of palette indices,
 * without labels, gaps or colours.
 */
#include "tools/contact_sheet.h"

#include <algorithm>

#include "graphics/palette.h"
#include "shell/platform/machine/font.h"
#include "tools/png_files.h"

namespace {

constexpr int MARGIN = 12;
constexpr int CARD_GAP_X = 20;
constexpr int CARD_GAP_Y = 14;
constexpr int FRAME_GAP = 6;
constexpr int NAME_SCALE = 2;
constexpr int GLYPH = 8;
constexpr int LABEL_GAP = 3;
// Two lines of text, the name at double size and the details at single size, each with a gap
// below: 8 * 2 + 3 + 8 + 3 = 30 pixels above the frames.
constexpr int LABEL_HEIGHT = GLYPH * NAME_SCALE + LABEL_GAP + GLYPH + LABEL_GAP;

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb BACKGROUND{52, 54, 62};
constexpr Rgb CHECK_LIGHT{196, 200, 214};
constexpr Rgb CHECK_DARK{164, 170, 188};
constexpr Rgb NAME_COLOUR{250, 250, 240};
constexpr Rgb DETAIL_COLOUR{160, 164, 176};

struct Canvas {
    RgbImage image;
    // Pixels outside the image are dropped, so callers need not clip. The size_t cast makes the
    // whole offset size_t, which keeps a large image from overflowing int.
    void put(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        uint8_t* p = &image.rgb[3 * (static_cast<size_t>(y) * image.width + x)];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    void fill(int x, int y, int w, int h, Rgb c) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) put(x + i, y + j, c);
        }
    }
};

// A card: one sheet's label over its frames, and where it lands.
struct Card {
    // Points into the entries given to drawContactSheet, so a card must not outlive them.
    const ContactEntry* entry;
    int width, height;
    int x = 0, y = 0;
};

std::string detailText(const SheetPicture& p) {
    return std::to_string(p.width) + " x " + std::to_string(p.height) + ", " +
           std::to_string(p.frames.size()) + (p.frames.size() == 1 ? " frame" : " frames");
}

Card measureCard(const ContactEntry& entry, int scale) {
    const SheetPicture& p = entry.picture;
    const int frames = static_cast<int>(p.frames.size());
    // Gaps lie only between frames, and the max keeps a sheet without frames at 0 instead of -6.
    // Three frames 16 wide at scale 4 take 192 + 12 = 204 pixels.
    const int framesWidth = frames * p.width * scale + std::max(frames - 1, 0) * FRAME_GAP;
    // A long file name can be wider than the frames; without this the next card's text would run
    // into it.
    const int labelWidth = std::max(static_cast<int>(entry.label.size()) * GLYPH * NAME_SCALE,
                                    static_cast<int>(detailText(p).size()) * GLYPH);
    return Card{&entry, std::max(framesWidth, labelWidth), LABEL_HEIGHT + p.height * scale};
}

// Cards left to right, wrapping into rows; returns the size of the whole sheet.
std::pair<int, int> layOut(std::vector<Card>& cards, int maxWidth) {
    int x = MARGIN, y = MARGIN, rowHeight = 0, widest = 0;
    for (Card& card : cards) {
        // The x > MARGIN test leaves the first card of a row in place even when it alone is too
        // wide; wrapping it would only add another gap above it. With maxWidth 1280 a card 300
        // wide still fits at x = 968 (968 + 300 + 12 = 1280) and wraps from 969 on.
        if (x > MARGIN && x + card.width + MARGIN > maxWidth) {
            x = MARGIN;
            y += rowHeight + CARD_GAP_Y;
            rowHeight = 0;
        }
        card.x = x;
        card.y = y;
        x += card.width + CARD_GAP_X;
        rowHeight = std::max(rowHeight, card.height);
        widest = std::max(widest, card.x + card.width + MARGIN);
    }
    // Without cards widest is still 0, and the result is a sheet of bare margins, 24 x 24.
    return {std::max(widest, 2 * MARGIN), y + rowHeight + MARGIN};
}

void drawText(Canvas& canvas, const std::string& text, int x, int y, int scale, Rgb colour) {
    const RomFont& font = builtinFont();
    for (unsigned char c : text) {
        // Only the low 7 bits choose a glyph, which keeps the index within 0..127: byte 0xE9 in a
        // file name is drawn as glyph 0x69.
        const auto& glyph = font.glyphs[c & 127];
        for (int row = 0; row < GLYPH; ++row) {
            for (int bit = 0; bit < GLYPH; ++bit) {
                // The top bit is the leftmost pixel of the row. Clear bits draw nothing, so the
                // background shows through.
                if (glyph[static_cast<size_t>(row)] & (0x80 >> bit)) {
                    canvas.fill(x + bit * scale, y + row * scale, scale, scale, colour);
                }
            }
        }
        x += GLYPH * scale;
    }
}

// x and y count enlarged pixels from the frame's own corner, not the canvas's, so the checkerboard
// starts with a light square in each frame.
Rgb transparentColour(const ContactOptions& options, int x, int y) {
    if (options.background) {
        const PaletteColour c = gamePaletteEntry(*options.background);
        return {eightBitLevel(c.red), eightBitLevel(c.green), eightBitLevel(c.blue)};
    }
    // Squares of two sprite pixels.
    const int square = 2 * options.scale;
    // At scale 4 a square is 8 pixels wide: (9, 3) gives 1 + 0, which is odd and so dark, while
    // (9, 8) gives 1 + 1 and is light again.
    return (x / square + y / square) % 2 == 0 ? CHECK_LIGHT : CHECK_DARK;
}

void drawFrame(Canvas& canvas, const SheetPicture& p, const std::vector<uint8_t>& frame, int left,
               int top, const ContactOptions& options, const Palette& palette) {
    const int s = options.scale;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t index = frame[static_cast<size_t>(y * p.width + x)];
            for (int j = 0; j < s; ++j) {
                for (int i = 0; i < s; ++i) {
                    const PaletteColour c = palette[index];
                    const Rgb colour = index == 0
                                           ? transparentColour(options, x * s + i, y * s + j)
                                           : Rgb{eightBitLevel(c.red), eightBitLevel(c.green),
                                                 eightBitLevel(c.blue)};
                    canvas.put(left + x * s + i, top + y * s + j, colour);
                }
            }
        }
    }
}

void drawCard(Canvas& canvas, const Card& card, const ContactOptions& options,
              const Palette& palette) {
    const SheetPicture& p = card.entry->picture;
    drawText(canvas, card.entry->label, card.x, card.y, NAME_SCALE, NAME_COLOUR);
    drawText(canvas, detailText(p), card.x, card.y + GLYPH * NAME_SCALE + LABEL_GAP, 1,
             DETAIL_COLOUR);
    int x = card.x;
    for (const auto& frame : p.frames) {
        drawFrame(canvas, p, frame, x, card.y + LABEL_HEIGHT, options, palette);
        // The same step that measureCard counts, so the last frame ends within the card's width.
        x += p.width * options.scale + FRAME_GAP;
    }
}

}  // namespace

RgbImage drawContactSheet(const std::vector<ContactEntry>& entries, const ContactOptions& options) {
    std::vector<Card> cards;
    for (const auto& entry : entries) cards.push_back(measureCard(entry, options.scale));
    const auto [width, height] = layOut(cards, options.maxWidth);
    Canvas canvas;
    // put clips against these two, so they must be set, and the buffer sized to match, before
    // anything is drawn.
    canvas.image.width = width;
    canvas.image.height = height;
    canvas.image.rgb.resize(static_cast<size_t>(width) * height * 3);
    canvas.fill(0, 0, width, height, BACKGROUND);
    const Palette palette = gamePalette();
    for (const Card& card : cards) drawCard(canvas, card, options, palette);
    return canvas.image;
}

std::vector<uint8_t> frameStrip(const SheetPicture& picture) {
    const size_t frames = picture.frames.size();
    const size_t w = static_cast<size_t>(picture.width);
    std::vector<uint8_t> strip(frames * w * picture.height);
    for (size_t f = 0; f < frames; ++f) {
        for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
            // Row y of the strip holds row y of each frame in turn. With 3 frames 16 wide, row 2
            // of frame 1 starts at (2 * 3 + 1) * 16 = 112.
            std::copy_n(&picture.frames[f][y * w], w, &strip[(y * frames + f) * w]);
        }
    }
    return strip;
}
