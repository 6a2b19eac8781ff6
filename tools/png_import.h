#pragma once
// From a picture in a paint program to a sheet: palette pixels are taken as the game's palette
// indices, true colours become the nearest colour of the game's palette.
#include <optional>
#include <string>

#include "tools/png_files.h"
#include "tools/sheet_picture.h"

struct RgbColour {
    uint8_t red, green, blue;
    bool operator==(const RgbColour&) const = default;
};

struct ImportOptions {
    int frameWidth = 0;                  // 0: the whole width of the image
    int frameHeight = 0;                 // 0: the whole height
    int frameCount = 0;                  // 0: every cell of the grid
    bool byColour = false;               // map a palette image's colours too, not its indices
    std::optional<RgbColour> keyColour;  // this colour becomes 0 as well as full transparency
};

// The game palette entry 1..240 nearest to a colour (squared distance in 8-bit levels, the lower
// index on a tie): 0 is kept for transparency, 241..255 are colours the game never sets.
uint8_t nearestGameColour(RgbColour colour);

// Frames are cut from the image left to right, then row by row.
bool importPicture(const PngImage& image, const ImportOptions& options, SheetPicture& picture,
                   std::string& error);

// "#RRGGBB" or "R,G,B" (0..255 each).
std::optional<RgbColour> parseRgbColour(const std::string& text);
