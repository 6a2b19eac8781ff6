/*
 * Turns one palette-indexed sprite frame into a square RGBA picture. gameIcon locates and reads
 * the sheet, checks the size of its first frame and hands the pixels to drawIcon. drawIcon gets
 * the painted rectangle from paintedBox and samples one source pixel for each icon pixel. A
 * missing or malformed sheet gives an empty result, so a caller can go on without an icon.
 */
#include "graphics/icon.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "graphics/palette.h"
#include "graphics/sprites.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"

namespace {

struct Box {
    int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel that is not transparent; the whole frame if none is.
Box paintedBox(const std::vector<uint8_t>& pixels, int width, int height) {
    // The limits start inside out, so the first painted pixel sets all four; right stays -1 only
    // if none is found.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixels[static_cast<size_t>(y) * width + x] == TRANSPARENT_COLOUR) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return Box{0, 0, width, height};
    return Box{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

IconImage drawIcon(const std::vector<uint8_t>& pixels, int width, int height, int size) {
    IconImage icon;
    icon.size = size;
    // All zeros means fully transparent: the loop below writes painted pixels only and skips the
    // rest.
    icon.rgba.assign(static_cast<size_t>(size) * size * 4, 0);
    const Box box = paintedBox(pixels, width, height);
    // A box 10 wide and 20 high gives side 20 and a left edge 5 columns before the box, which may
    // be negative.
    const int side = std::max(box.width, box.height);
    // The painted rectangle centred on a square of its longer side.
    const int left = box.left - (side - box.width) / 2;
    const int top = box.top - (side - box.height) / 2;
    const Palette palette = gamePalette();
    for (int y = 0; y < size; ++y) {
        // The source pixel under the centre of this icon pixel.
        const int sourceY = top + (2 * y + 1) * side / (2 * size);
        for (int x = 0; x < size; ++x) {
            // With side 20 and size 4, the columns taken are 2, 7, 12 and 17 from left.
            const int sourceX = left + (2 * x + 1) * side / (2 * size);
            // Must come before the pixel is read: the square's margins can lie outside the frame.
            if (sourceX < box.left || sourceX >= box.left + box.width || sourceY < box.top ||
                sourceY >= box.top + box.height) {
                continue;
            }
            const uint8_t index = pixels[static_cast<size_t>(sourceY) * width + sourceX];
            if (index == TRANSPARENT_COLOUR) continue;
            const PaletteColour& colour = palette[index];
            uint8_t* out = &icon.rgba[(static_cast<size_t>(y) * size + x) * 4];
            // Widens 6 bits to 8: 63 becomes 252 | 3 = 255, where the shift alone would stop at
            // 252.
            out[0] = static_cast<uint8_t>(colour.red << 2 | colour.red >> 4);
            out[1] = static_cast<uint8_t>(colour.green << 2 | colour.green >> 4);
            out[2] = static_cast<uint8_t>(colour.blue << 2 | colour.blue >> 4);
            out[3] = 0xFF;
        }
    }
    return icon;
}

std::optional<IconImage> gameIcon(int size) {
    if (size < 1) return std::nullopt;
    std::optional<std::filesystem::path> file;
    try {
        file = findSheetFile(ICON_SHEET);
    } catch (const ProgramEnd&) {
        return std::nullopt;  // a folder that cannot be listed
    }
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    SpriteSheet sheet;
    std::string error;
    if (!in || !decodeSpriteSheet(bytes, sheet, error) || sheet.words.size() < 2) {
        return std::nullopt;
    }
    // The first frame: width x 8 and height, then the pixels.
    const int width = static_cast<int16_t>(sheet.words[0]) / 8;
    const int height = static_cast<int16_t>(sheet.words[1]);
    const size_t first = SPRITE_FILE_HEADER + 4;
    // Signs are tested first, as a negative size cast to size_t would become huge; the length test
    // keeps the copy below within bytes.
    if (width < 1 || height < 1 || bytes.size() < first + static_cast<size_t>(width) * height) {
        return std::nullopt;
    }
    const auto begin = bytes.begin() + static_cast<ptrdiff_t>(first);
    const std::vector<uint8_t> pixels(begin, begin + static_cast<ptrdiff_t>(width) * height);
    return drawIcon(pixels, width, height, size);
}
