/*
 * Cuts a decoded PNG into equal frames of palette indices. importPicture settles the frame size
 * and count, has them checked, then walks the grid cell by cell and asks pixelIndex for each
 * pixel, which either passes a stored index through or looks the colour up with nearestGameColour.
 * The lookups share one copy of the game palette, widened to 8 bits. The picture is replaced only
 * after the checks pass, so a refused image leaves the caller's picture as it was.
 */
#include "tools/png_import.h"

#include <array>
#include <cstdio>
#include <sstream>

#include "graphics/palette.h"

namespace {

const std::array<RgbColour, GAME_PALETTE_ENTRIES>& gameColours() {
    // Built on the first call and kept, since the search runs for each looked-up pixel and would
    // otherwise widen the palette again each time.
    static const auto COLOURS = [] {
        std::array<RgbColour, GAME_PALETTE_ENTRIES> out{};
        for (int i = 0; i < GAME_PALETTE_ENTRIES; ++i) {
            const PaletteColour c = gamePaletteEntry(i);
            out[static_cast<size_t>(i)] = {eightBitLevel(c.red), eightBitLevel(c.green),
                                           eightBitLevel(c.blue)};
        }
        return out;
    }();
    return COLOURS;
}

uint8_t pixelIndex(const PngImage& image, const ImportOptions& options, size_t pixel) {
    // On this path neither alpha nor keyColour is consulted, and indices above 240 pass unchanged.
    if (!image.indices.empty() && !options.byColour) return image.indices[pixel];
    const uint8_t* p = &image.rgba[4 * pixel];
    const RgbColour colour{p[0], p[1], p[2]};
    // Only alpha 0 counts as transparent; a pixel with alpha 1 still gets a colour from its red,
    // green and blue.
    if (p[3] == 0 || (options.keyColour && *options.keyColour == colour)) return 0;
    return nearestGameColour(colour);
}

std::string gridFault(const PngImage& image, int width, int height) {
    std::ostringstream out;
    if (width < 1 || height < 1) {
        out << "a frame of " << width << " x " << height << " has no pixels";
    } else if (image.width % width != 0 || image.height % height != 0) {
        out << "the image is " << image.width << " x " << image.height
            << ", which is not a whole number of " << width << " x " << height << " frames";
    }
    return out.str();
}

}  // namespace

uint8_t nearestGameColour(RgbColour colour) {
    const auto& colours = gameColours();
    int best = 1;
    long bestDistance = -1;
    for (int i = 1; i < GAME_PALETTE_ENTRIES; ++i) {
        const RgbColour& c = colours[static_cast<size_t>(i)];
        const long dr = c.red - colour.red, dg = c.green - colour.green, db = c.blue - colour.blue;
        const long distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lower index on a tie; -1 marks that nothing has been
        // measured yet.
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return static_cast<uint8_t>(best);
}

bool importPicture(const PngImage& image, const ImportOptions& options, SheetPicture& picture,
                   std::string& error) {
    const int width = options.frameWidth > 0 ? options.frameWidth : image.width;
    const int height = options.frameHeight > 0 ? options.frameHeight : image.height;
    // Must come before the divisions below, as it rules out a zero width or height and partial
    // cells.
    error = gridFault(image, width, height);
    if (!error.empty()) return false;
    const int columns = image.width / width;
    const int cells = columns * (image.height / height);
    const int frames = options.frameCount > 0 ? options.frameCount : cells;
    if (frames > cells) {
        error = "the image holds " + std::to_string(cells) + " frames of " + std::to_string(width) +
                " x " + std::to_string(height) + ", not " + std::to_string(frames);
        return false;
    }
    error = sheetSizeFault(width, height, frames);
    if (!error.empty()) return false;
    picture = SheetPicture{width, height, {}};
    for (int f = 0; f < frames; ++f) {
        // With 4 columns of 16 x 16 frames, frame 5 starts at left 5 % 4 * 16 = 16 and top 5 / 4 *
        // 16 = 16.
        const int left = f % columns * width;
        const int top = f / columns * height;
        std::vector<uint8_t> pixels;
        pixels.reserve(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t at = static_cast<size_t>(top + y) * image.width + left + x;
                pixels.push_back(pixelIndex(image, options, at));
            }
        }
        picture.frames.push_back(std::move(pixels));
    }
    return true;
}

std::optional<RgbColour> parseRgbColour(const std::string& text) {
    unsigned r = 0, g = 0, b = 0;
    char end = 0;
    bool ok = false;
    if (text.size() == 7 && text[0] == '#') {
        ok = std::sscanf(text.c_str(), "#%2x%2x%2x%c", &r, &g, &b, &end) == 3;
    } else {
        // The extra %c catches trailing text: a fourth conversion makes the count 4, so "1,2,3x"
        // is refused.
        ok = std::sscanf(text.c_str(), "%u,%u,%u%c", &r, &g, &b, &end) == 3 && r < 256 && g < 256 &&
             b < 256;
    }
    if (!ok) return std::nullopt;
    return RgbColour{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}
