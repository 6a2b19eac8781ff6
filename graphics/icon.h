#pragma once
// The game's icon, for the desktop and the window: a frame of a sheet cropped to its pixels,
// centred on a transparent square and scaled to the icon's size by nearest neighbour, in the game
// palette. The build draws the desktop's icons with spr2png --icon; the window can draw the same
// picture from the sheet folder with gameIcon.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The G of the title.
constexpr std::string_view ICON_SHEET = "GrallG.Spr";

struct IconImage {
    int size = 0;
    std::vector<uint8_t> rgba;  // size x size pixels, row by row: red, green, blue, alpha
};

// pixels: width x height palette indices, colour 0 transparent. size at least 1.
IconImage drawIcon(const std::vector<uint8_t>& pixels, int width, int height, int size);

// The icon drawn from the first frame of ICON_SHEET in the sheet folder, or nothing when that
// sheet cannot be read; a missing sheet is for the game's own loading to report.
std::optional<IconImage> gameIcon(int size);
