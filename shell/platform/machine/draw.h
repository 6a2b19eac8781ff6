#pragma once
// Drawing on the visible screen in the graphics mode. Only the low 8 bits of a colour count.
//
// Called by the screens, the match and the bitmap text as they draw the arena, boxes and text
// (screens/, match/, graphics/text.cpp).
#include <cstdint>
#include <string_view>

// Solid line style.
constexpr int16_t LINE_SOLID = -1;

// Clipped to the screen and drawn from the end with the smaller x (the upper end when both share
// x); the k-th pixel (k from 0) is set only when bit 15 - (k mod 16) of the style is 1.
void drawLine(int x1, int y1, int x2, int y2, int colour, int16_t style = LINE_SOLID);
// Outline and filled rectangles, both corners included.
void drawBox(int x1, int y1, int x2, int y2, int colour);
void fillBox(int x1, int y1, int x2, int y2, int colour);
// The region around the point, bounded by pixels of the border colour, takes the fill colour.
void floodFill(int x, int y, int fillColour, int borderColour);
// Text at a text cursor position (row 1..25, column 1..40): each character repaints its whole 8x8
// cell, glyph in the text colour and the rest colour 0; afterwards the cursor goes to the next row.
void printText(int row, int column, std::string_view text);
