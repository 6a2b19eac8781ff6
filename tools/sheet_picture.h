#pragma once
// A sheet as an artist thinks of it: frames of equal size, each a grid of palette indices. The
// tools convert between this, the .SPR bytes the game loads, text sources and PNG files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SheetPicture {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;  // each width x height indices, row by row
};

// Why a picture cannot be stored as a sheet the game loads whole and draws unclipped, or "" when
// it can: a frame is at most the screen (320 x 200), w x h is even (the file stores frames as
// whole words, so an odd count would lose the last pixel) and fits the loader's signed 16-bit
// frame size, and all frames together fit the 16-bit length word.
std::string sheetSizeFault(int width, int height, int frameCount);

// The .SPR file: byte 0FDh, the segment and offset it was saved from (0A000h, 0), the length L,
// then each frame as width x 8, height and the pixels.
std::vector<uint8_t> encodeSheet(const SheetPicture& picture);

// The frames of a .SPR file's bytes, as the game would load and draw them; false with the fault in
// error when the bytes are not a well-formed sheet.
bool decodeSheet(const std::vector<uint8_t>& bytes, SheetPicture& picture, std::string& error);

// Whole-file reads and writes; a write goes to a temporary beside the file and is renamed over it,
// so an interrupted build never leaves half a sheet.
bool readFileBytes(const std::filesystem::path& file, std::vector<uint8_t>& bytes,
                   std::string& error);
bool writeFileBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes,
                    std::string& error);
