#pragma once
// The text source of one sheet, so that a change to a picture is a readable diff:
//
//   # comment lines start with '#'
//   output MONKEY.SPR        the file name in the data folder, letter case as given
//   size 30 30               width and height of every frame
//   frames 3
//   legend                   one character per line and the palette index it stands for
//   . 0
//   k 2
//   end
//   frame                    then `height` rows of exactly `width` legend characters
//   ...                      and so on for every frame
//
// Blank lines are allowed between the sections, not inside a frame. Legend characters are the
// printable ASCII characters but blank and '#'; '.' is conventionally 0, the transparent colour.
#include <string>
#include <string_view>
#include <vector>

#include "tools/sheet_picture.h"

struct LegendEntry {
    char symbol;
    uint8_t colour;
};

struct AssetSource {
    std::vector<std::string> comments;  // the comment lines before `output`, without the '#'
    std::string outputName;
    std::vector<LegendEntry> legend;
    SheetPicture picture;
};

bool isLegendSymbol(char c);

// Parses a source; on a fault returns false with "FILE:LINE: what is wrong" in error.
bool parseAssetSource(std::string_view text, std::string_view fileName, AssetSource& source,
                      std::string& error);

// The text of a source. Colours of the picture missing from the legend get symbols of their own
// ('.' for 0 if it is free); returns "" and sets error when the symbols run out.
std::string formatAssetSource(AssetSource source, std::string& error);
