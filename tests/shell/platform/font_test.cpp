/*
 * Checks the 8x8 character shapes and the reader that loads such shapes from font files. The first
 * tests inspect the drawn glyphs directly: bytes as rows, bits as pixels. The file tests build
 * raw, PSF1 and PSF2 images in memory, pass them to parseFontFile, and compare either the glyphs
 * with the bytes that went in or the error text with an expected fragment. The last test draws
 * sample lines to the screen buffer and counts lit pixels cell by cell. The font in use is state
 * shared between tests, so a test that replaces it puts the built-in one back.
 */
#include "shell/platform/machine/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/palette.h"
#include "graphics/text.h"
#include "shell/platform/host/png.h"
#include "shell/platform/machine/display.h"

namespace {

bool blank(const std::array<uint8_t, 8>& glyph) {
    for (uint8_t row : glyph) {
        if (row != 0) return false;
    }
    return true;
}

// ---- the drawn lettering ----------------------------------------------------------------------

TEST(BuiltinFont, EveryPrintableCharacterIsDrawnAndDistinct) {
    const RomFont& font = builtinFont();
    EXPECT_TRUE(blank(font.glyphs[static_cast<size_t>(' ')]));
    // Codes 33 to 126 are the printable ASCII characters after the space. Comparing each only with
    // lower codes covers every pair once.
    for (int c = 33; c <= 126; ++c) {
        EXPECT_FALSE(blank(font.glyphs[c])) << "character " << static_cast<char>(c);
        for (int other = 33; other < c; ++other) {
            EXPECT_NE(font.glyphs[c], font.glyphs[other])
                << static_cast<char>(c) << " looks like " << static_cast<char>(other);
        }
    }
}

// Bit 0 is the column in question, so every row must be an even number. Codes below 32 and 127 are
// held to this too, not just the printable ones.
TEST(BuiltinFont, NoGlyphReliesOnTheColumnTheTextNeverShows) {
    const RomFont& font = builtinFont();
    for (int c = 0; c < 128; ++c) {
        for (int row = 0; row < 8; ++row) {
            EXPECT_EQ(font.glyphs[c][row] & 1, 0) << "code " << c << " row " << row;
        }
    }
}

TEST(BuiltinFont, CapitalsAndDigitsStandOnOneLineAndDescendersGoBelowIt) {
    const RomFont& font = builtinFont();
    // The baseline is row 6: a glyph stands on it when row 6 has pixels and row 7, the bottom one,
    // has none.
    auto baseRows = [&](int c) { return font.glyphs[c][6] != 0 && font.glyphs[c][7] == 0; };
    for (int c = 'A'; c <= 'Z'; ++c) {
        EXPECT_TRUE(baseRows(c)) << static_cast<char>(c);
        EXPECT_NE(font.glyphs[c][0], 0) << static_cast<char>(c) << " is not full height";
    }
    for (int c = '0'; c <= '9'; ++c) EXPECT_TRUE(baseRows(c)) << static_cast<char>(c);
    // These five letters are the lower-case ones with tails, so they must reach row 7.
    for (unsigned char c : std::string("gjpqy")) EXPECT_NE(font.glyphs[c][7], 0) << c;
    // Letters with neither ascender, dot nor tail. With rows 0 and 1 empty and row 7 empty, they
    // fit in rows 2 to 6.
    for (unsigned char c : std::string("acemnorsuvwxz")) {
        EXPECT_TRUE(baseRows(c)) << c;
        EXPECT_EQ(font.glyphs[c][0] | font.glyphs[c][1], 0) << c << " rises above the x-height";
    }
}

TEST(BuiltinFont, SetRomFontReplacesTheShapesInUse) {
    RomFont replaced{};
    replaced.glyphs['A'][0] = 0x80;
    setRomFont(replaced);
    EXPECT_EQ(romGlyph('A')[0], 0x80);
    // 'A' + 128 is 193, and 193 & 127 is 65 again, so both codes must give the same glyph.
    EXPECT_EQ(romGlyph('A' + 128)[0], 0x80) << "codes count only in their low 7 bits";
    // The font in use outlives this test; without this line, later text would be drawn with the
    // replaced shapes.
    setRomFont(builtinFont());
    EXPECT_EQ(romGlyph('A'), builtinFont().glyphs['A']);
}

// ---- font files -------------------------------------------------------------------------------

// Every glyph row of a test font differs from its neighbours', so a misplaced row shows.
void appendGlyphs(std::vector<uint8_t>& bytes, size_t count) {
    // The values run 1, 14, 27, 40 and so on, modulo 256. As 13 is odd, they repeat only after 256
    // bytes, or 32 glyphs, so a smaller shift changes every row.
    for (size_t i = 0; i < count * 8; ++i) bytes.push_back(static_cast<uint8_t>(i * 13 + 1));
}

// A raw font has no header: 128 glyphs of 8 rows make exactly 1024 bytes. The bad cases check that
// 1023 and 1025 are refused.
std::vector<uint8_t> rawFont() {
    std::vector<uint8_t> bytes;
    appendGlyphs(bytes, 128);
    return bytes;
}

// The glyph count is passed apart from the mode byte, so a header can claim more than the file
// holds. Each glyph gets 8 bytes whatever glyphHeight says.
std::vector<uint8_t> psf1Font(uint8_t mode, uint8_t glyphHeight, size_t glyphs) {
    std::vector<uint8_t> bytes{0x36, 0x04, mode, glyphHeight};
    appendGlyphs(bytes, glyphs);
    return bytes;
}

void appendLittleEndian32(std::vector<uint8_t>& bytes, uint32_t value) {
    // Lowest byte first: 40 becomes 0x28, 0, 0, 0.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// The defaults describe a valid file of 256 glyphs, and a case overrides only the fields it is
// about. Designated initialisers must follow the declaration order. The four magic bytes and these
// seven fields make the 32 bytes of the default headerSize.
struct Psf2Header {
    uint32_t version = 0;
    uint32_t headerSize = 32;
    uint32_t flags = 0;
    uint32_t count = 256;
    uint32_t glyphSize = 8;
    uint32_t height = 8;
    uint32_t width = 8;
};

// The header, padding up to headerSize, then `glyphs` pattern glyphs.
std::vector<uint8_t> psf2Font(const Psf2Header& header, size_t glyphs) {
    std::vector<uint8_t> bytes{0x72, 0xb5, 0x4a, 0x86};
    for (uint32_t field : {header.version, header.headerSize, header.flags, header.count,
                           header.glyphSize, header.height, header.width}) {
        appendLittleEndian32(bytes, field);
    }
    while (bytes.size() < header.headerSize && bytes.size() < 4096) bytes.push_back(0xEE);
    // A headerSize of 40 has added 8 padding bytes, so glyph 0 starts at 40. A headerSize of 16
    // adds none and leaves the glyphs at 32. The cap at 4096 keeps a headerSize of 0xFFFFFFFF from
    // filling memory.
    appendGlyphs(bytes, glyphs);
    return bytes;
}

struct GoodFontCase {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t glyphStart;  // where glyph 0 begins in the file
    size_t glyphsKept;  // glyphs 0..glyphsKept-1 come from the file, the rest are blank
};

std::vector<GoodFontCase> goodFonts() {
    std::vector<uint8_t> psf1WithTable = psf1Font(0x02, 8, 256);
    // The table follows the last glyph, so the reader has to accept bytes beyond the glyph data.
    psf1WithTable.insert(psf1WithTable.end(), {0x41, 0x00, 0xFF, 0xFF});
    std::vector<uint8_t> rawStartingLikePsf1 = rawFont();
    // Taken as PSF1, this file would have mode 27 and height 40, from its third and fourth bytes,
    // and be refused. Its length of 1024 has to win over the magic.
    rawStartingLikePsf1[0] = 0x36;
    rawStartingLikePsf1[1] = 0x04;
    std::vector<uint8_t> psf2WithTable = psf2Font({.flags = 1, .count = 200}, 200);
    psf2WithTable.insert(psf2WithTable.end(), {0x41, 0xFF, 0x42, 0xFF});
    return {
        {"raw", rawFont(), 0, 128},
        {"raw whose first rows spell the PSF1 magic", rawStartingLikePsf1, 0, 128},
        {"PSF1 of 256 glyphs", psf1Font(0x00, 8, 256), 4, 128},
        {"PSF1 of 512 glyphs", psf1Font(0x01, 8, 512), 4, 128},
        {"PSF1 with a Unicode table", psf1WithTable, 4, 128},
        {"PSF2 of 256 glyphs", psf2Font({}, 256), 32, 128},
        {"PSF2 with a longer header", psf2Font({.headerSize = 40}, 256), 40, 128},
        {"PSF2 with a Unicode table", psf2WithTable, 32, 128},
        {"PSF2 of fewer than 128 glyphs", psf2Font({.count = 100}, 100), 32, 100},
        {"PSF2 of one glyph", psf2Font({.count = 1}, 1), 32, 1},
    };
}

TEST(FontFile, ReadsGlyphsZeroTo127OfEveryFormat) {
    for (const GoodFontCase& good : goodFonts()) {
        SCOPED_TRACE(good.name);
        // Starting from drawn shapes rather than blanks exposes glyphs the reader fails to clear
        // when the file holds fewer than 128.
        RomFont font = builtinFont();
        std::string error;
        ASSERT_TRUE(parseFontFile(good.bytes, font, error)) << error;
        for (size_t c = 0; c < 128; ++c) {
            for (size_t row = 0; row < 8; ++row) {
                // For the file of 100 glyphs, glyph 99 row 7 is byte 32 + 792 + 7 = 831, the last
                // one. Glyphs 100 to 127 must be zero.
                uint8_t expected =
                    c < good.glyphsKept ? good.bytes[good.glyphStart + 8 * c + row] : 0;
                ASSERT_EQ(font.glyphs[c][row], expected) << "glyph " << c << " row " << row;
            }
        }
    }
}

struct BadFontCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // a part of the message
};

// Takes its own copy and cuts the end off. drop must not exceed the size, since the unsigned
// subtraction would wrap.
std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

std::vector<BadFontCase> badFonts() {
    // Several cases break more than one rule, so the expected text also fixes which check comes
    // first: the 8x16 files hold only 8 bytes per glyph, yet the size must be reported, not the
    // truncation. In the last case, 0xFFFFFFFF glyphs of 8 bytes plus the 32-byte header would
    // wrap to 24 in 32 bits and seem to fit the 2080-byte file.
    return {
        {"empty file", {}, "0 bytes without a PSF header"},
        {"raw one byte short", truncated(rawFont(), 1), "1023 bytes without a PSF header"},
        {"raw one byte long",
         [] {
             auto b = rawFont();
             b.push_back(0);
             return b;
         }(),
         "1025 bytes"},
        {"PSF1 magic alone", {0x36, 0x04}, "PSF1 header cut short"},
        {"PSF1 of 8x16 glyphs", psf1Font(0x00, 16, 256), "8x16, only 8x8"},
        {"PSF1 of 8x0 glyphs", psf1Font(0x00, 0, 0), "8x0, only 8x8"},
        {"PSF1 with unknown mode bits", psf1Font(0x08, 8, 256), "mode byte 8"},
        {"PSF1 cut inside its glyphs", truncated(psf1Font(0x00, 8, 256), 1), "truncated"},
        {"PSF1 claiming 512 glyphs with 256", psf1Font(0x01, 8, 256), "512 glyphs truncated"},
        {"PSF2 magic alone", {0x72, 0xb5, 0x4a, 0x86}, "PSF2 header cut short"},
        {"PSF2 header cut short", truncated(psf2Font({}, 0), 1), "PSF2 header cut short"},
        {"PSF2 version 1", psf2Font({.version = 1}, 256), "version 1 is unknown"},
        {"PSF2 header size below 32", psf2Font({.headerSize = 16}, 256), "smaller than"},
        {"PSF2 header size beyond the file", psf2Font({.headerSize = 0xFFFFFFFF}, 0),
         "beyond the end of the file"},
        {"PSF2 of 8x16 glyphs", psf2Font({.glyphSize = 16, .height = 16}, 256), "8x16"},
        {"PSF2 of 16x16 glyphs", psf2Font({.glyphSize = 32, .height = 16, .width = 16}, 128),
         "16x16"},
        {"PSF2 of 9x8 glyphs", psf2Font({.glyphSize = 16, .width = 9}, 256), "9x8"},
        {"PSF2 glyph size not 8", psf2Font({.glyphSize = 9}, 256), "glyph size 9"},
        {"PSF2 of no glyphs", psf2Font({.count = 0}, 0), "no glyphs"},
        {"PSF2 cut inside its glyphs", truncated(psf2Font({}, 256), 1), "truncated"},
        {"PSF2 count that overflows 32 bits", psf2Font({.count = 0xFFFFFFFF}, 256),
         "4294967295 glyphs truncated"},
    };
}

TEST(FontFile, RefusesDamagedFilesWithAReasonAndKeepsTheFont) {
    for (const BadFontCase& bad : badFonts()) {
        SCOPED_TRACE(bad.name);
        RomFont font = builtinFont();
        std::string error;
        EXPECT_FALSE(parseFontFile(bad.bytes, font, error));
        EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
        // A refusal must leave the caller's font untouched. The file cut by one byte inside its
        // glyphs still has its first 128 complete, so copying before checking would show here.
        EXPECT_EQ(font.glyphs, builtinFont().glyphs);
    }
}

// Every length of a good file's beginning is either read or refused, never read past its end
// (the sanitizer build watches the reads).
TEST(FontFile, EveryCutOfAGoodFileIsRefusedOrRead) {
    for (const GoodFontCase& good : goodFonts()) {
        SCOPED_TRACE(good.name);
        // 7 shares no factor with 8, so in the longer files the cuts fall at every offset within a
        // glyph.
        for (size_t length = 0; length <= good.bytes.size(); length += 7) {
            // A separate copy of just these bytes, so that reading beyond the cut leaves the
            // vector instead of finding the rest of the good file.
            std::vector<uint8_t> part(good.bytes.begin(),
                                      good.bytes.begin() + static_cast<ptrdiff_t>(length));
            RomFont font;
            std::string error;
            if (!parseFontFile(part, font, error)) {
                EXPECT_FALSE(error.empty()) << length;
            }
        }
    }
}

// ---- how the lettering looks ------------------------------------------------------------------

struct SampleLine {
    int line;  // the text starts at y = 1 + 10 x line
    int x;
    const char* text;
    int topColour;
};

// The game's own texts in the colours it draws them in, then the whole character set.
const SampleLine SAMPLE[] = {
    {0, 0, " 1)Player   2)Player   O)ptions", 25},
    {1, 0, "CHOOSE YOUR WARRIOR", 25},
    {2, 0, " SMOKING MONKEY", 30},
    {2, 160, " CARTOON DEVIL", 6},
    {3, 0, "Options", 155},
    {4, 0, "Number of points", 30},
    {5, 0, "05  10  20  50  75", 155},
    {6, 0, "(N)ever  (R)arely  (S)ometimes  (O)ften", 30},
    {7, 0, "Specials (O)n/O(f)f   (B)ar/(P)oints", 30},
    {8, 0, "PLAY AGAIN?  (Y/N)", 155},
    {9, 0, "YOU LOSE      SMOKEY WINS", 155},
    {10, 0, "YOU ARE THE GRALL CHAMPION!!", 225},
    {11, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 25},
    {12, 0, "abcdefghijklmnopqrstuvwxyz", 155},
    {13, 0, "0123456789 !\"#$%&'()*+,-./", 225},
    {14, 0, ":;<=>?@[\\]^_`{|}~", 30},
    {15, 0, "Grab the jolly quiz, vex my pig!", 225},
    {16, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789", 6},
    {17, 0, "abcdefghijklmnopqrstuvwxyz", 30},
    {18, 0, "\x01\x02\x03\x04\x07\x0f\x10\x11\x18\x19\x1a\x1b\x1e\x1f\x7f", 30},
};

int sampleTop(const SampleLine& line) {
    return 1 + 10 * line.line;
}

// How many pixels of the cell at (x, y) are not colour 0.
int litPixels(int x, int y) {
    const FrameBuffer& screen = visibleScreen();
    int lit = 0;
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            // The buffer is stored row by row, one colour index per pixel. Nothing is clipped: a
            // column past SCREEN_WIDTH would count pixels of the next row. The longest sample, 39
            // characters, ends at x = 312.
            lit += screen[(y + row) * SCREEN_WIDTH + x + column] != 0 ? 1 : 0;
        }
    }
    return lit;
}

TEST(BuiltinFont, SampleLinesLightEveryPrintableCharacter) {
    // drawText takes its shapes from the font in use, so this test sets it rather than rely on
    // what ran before.
    setRomFont(builtinFont());
    setGamePalette();
    for (const SampleLine& line : SAMPLE) {
        drawText(line.text, line.x, sampleTop(line), 8, 0, line.topColour, 0, 0);
    }
    // Counting starts only after all lines are drawn, so a line wiped out by a later one is
    // noticed too.
    for (const SampleLine& line : SAMPLE) {
        for (size_t i = 0; i < std::strlen(line.text); ++i) {
            if (line.text[i] == ' ') continue;
            EXPECT_GT(litPixels(line.x + 8 * static_cast<int>(i), sampleTop(line)), 0)
                << "'" << line.text[i] << "' of \"" << line.text << "\"";
        }
    }
    // For a person to look at: the lettering in the game's colours.
    std::filesystem::path file = std::filesystem::temp_directory_path() / "grall_font_sample.png";
    std::filesystem::remove(file);  // a screenshot never replaces a file
    std::string error;
    // Only the writing is checked; the picture is compared with nothing and stays in the temporary
    // directory.
    EXPECT_TRUE(writeIndexedPng(file, visibleScreen(), currentPalette(), error)) << error;
}

}  // namespace
