#pragma once
// The 8x8 character shapes the text routines draw from: 128 glyphs of 8 rows, top row first,
// bit 7 the leftmost pixel.
//
// Called by the drawing of text for each character (draw.cpp), and by the program as --font names
// another font.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RomFont {
    std::array<std::array<uint8_t, 8>, 128> glyphs{};
};

// The shapes drawn for this game.
const RomFont& builtinFont();
// The shapes in use; builtinFont() unless a font file replaced them.
const RomFont& romFont();
void setRomFont(const RomFont& font);
const std::array<uint8_t, 8>& romGlyph(int code);

// A font file longer than this is refused rather than read: a PSF of 512 8x8 glyphs with its
// Unicode table is a few kilobytes.
constexpr size_t FONT_FILE_MAX_BYTES = 64 << 10;

// Reads a raw font (exactly 1024 bytes) or a PSF font (version 1 or 2) with 8x8 glyphs. Glyphs
// the file lacks stay blank. On a bad file returns false and says why in error.
bool parseFontFile(const std::vector<uint8_t>& bytes, RomFont& font, std::string& error);
