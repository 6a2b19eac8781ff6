#pragma once
// Sprite sheets: one picture in frames of equal size, read whole from a memory-image file, and the
// colour-keyed blit that draws a frame into any 320-pixel-wide buffer.
//
// File: byte 0FDh, two words the image was saved from, a word L, then L bytes of data. The data is
// frames of frameSize words: width x 8, height, then the pixels row by row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform/machine/display.h"

constexpr int16_t TRANSPARENT_COLOUR = 0;
constexpr int SPRITE_FILE_HEADER = 7;
// The length word counts at most 65535 bytes of data, so no sheet is longer than this.
constexpr size_t SPRITE_FILE_MAX_BYTES = SPRITE_FILE_HEADER + 65535;

struct SpriteSheet {
    std::vector<uint16_t> words;
    int16_t frameSize = 0;
    int16_t frameCount = 0;
};

// Loads the named file from the sheet folder; a missing, unreadable, truncated or longer file
// ends the program with a message naming it.
void loadSpriteSheet(std::string_view fileName, SpriteSheet& sheet);
// The same from the file's bytes; false with the fault in error when they are not a sheet.
bool decodeSpriteSheet(const std::vector<uint8_t>& bytes, SpriteSheet& sheet, std::string& error);

// Draws the frame that begins at word firstWord (frame number x frameSize) with its top-left pixel
// at (x, y), colour 0 transparent.
void drawSprite(int x, int y, const SpriteSheet& sheet, FrameBuffer& destination, int firstWord);

// Pixels are stored at the 16-bit offset 320 * (y + row) + x + column, so a column beyond 319
// lands at the start of the next row. Bytes past the end of the sheet read as colour 0, and
// offsets of 64000 or more are not written.
void blitTransparent(FrameBuffer& destination, const SpriteSheet& sheet, int firstWord, int x,
                     int y, int key);
