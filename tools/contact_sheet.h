#pragma once
// Pictures of sheets for people: a contact sheet of many sheets, every frame enlarged in the game
// palette under the sheet's file name, and a strip of one sheet's frames for a paint program.
#include <optional>
#include <string>
#include <vector>

#include "tools/sheet_picture.h"

struct ContactEntry {
    std::string label;  // the file name
    SheetPicture picture;
};

struct ContactOptions {
    int scale = 4;
    int maxWidth = 1280;  // cards wrap to a new row past this width, unless one is wider alone
    // Transparent pixels as this palette colour; without one, as a bluish checkerboard that no
    // colour of the game can be mistaken for.
    std::optional<uint8_t> background;
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel, row by row
};

RgbImage drawContactSheet(const std::vector<ContactEntry>& entries, const ContactOptions& options);

// The frames side by side at their own size, as palette indices.
std::vector<uint8_t> frameStrip(const SheetPicture& picture);
