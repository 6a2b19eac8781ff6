/*
 * Keeps its own copy of one font as the active one; glyph lookups read it with the code masked to
 * seven bits, so 200 gives glyph 72.
 */
#include "shell/platform/font.h"

// Placeholder until the drawn shapes land: every glyph blank.
namespace {
RomFont activeFont;
}

const RomFont& builtinFont() {
    static const RomFont font{};
    return font;
}

const RomFont& romFont() { return activeFont; }

void setRomFont(const RomFont& font) { activeFont = font; }

const std::array<uint8_t, 8>& romGlyph(int code) { return activeFont.glyphs[code & 127]; }

bool parseFontFile(const std::vector<uint8_t>&, RomFont&, std::string& error) {
    error = "font files are not read yet";
    return false;
}
