/*
 * Draws each character as eight patterned lines, its box first, stepping x along the string.
 */
#include "graphics/text.h"

#include "shell/platform/machine/draw.h"
#include "shell/platform/machine/font.h"

int16_t drawText(std::string_view text, int x, int y, int advance, int boxExtraHeight,
                 int topColour, int boxColour, int shadow) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (boxColour != 0) {
            int colour = boxColour == 256 ? 0 : boxColour;
            // No advance on the last character: "AB" at x = 10 with advance 8 gets boxes 10 to 25
            // and 18 to 25, and returns 18.
            if (i + 1 == text.size()) advance = boxExtraHeight = 0;
            fillBox(x, y, x + advance + 7, y + boxExtraHeight + 7, colour);
        }
        const auto& glyph = romGlyph(static_cast<unsigned char>(text[i]) & 0x7F);
        for (int j = 0; j < 8; ++j) {
            // Glyph bits 7..0 become style bits 14..7: pixel x stays clear and glyph bit 0 is lost.
            auto style = static_cast<int16_t>(glyph[j] * 128);
            // Row j's shadow lies on row j + 2, drawn later, so the letter covers it.
            if (shadow != 0) drawLine(x + 9, y + j + 2, x + 2, y + j + 2, 0, style);
            drawLine(x + 7, y + j, x, y + j, topColour - 3 * j, style);
        }
        x += advance;
    }
    return static_cast<int16_t>(x);
}
