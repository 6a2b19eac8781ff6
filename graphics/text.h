#pragma once
// Lettering from the 8x8 character shapes: each glyph row is one patterned line whose style is the
// glyph byte, its colour three palette entries lower per row, which gives letters their gradient.
#include <cstdint>
#include <string_view>

// Draws on the visible screen and returns x after the last advance: x + advance x length without
// a box, x + advance x (length - 1) with one. boxColour 0: no box; 256: a box in colour 0.
int16_t drawText(std::string_view text, int x, int y, int advance, int boxExtraHeight,
                 int topColour, int boxColour, int shadow);
