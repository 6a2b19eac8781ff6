#include "graphics/sprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/platform/ending.h"
#include "shell/platform/files.h"

namespace {

constexpr int FRAME_HEADER_BYTES = 4;

uint8_t sheetByte(const SpriteSheet& sheet, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(sheet.words.size()) * 2) return 0;
    uint16_t word = sheet.words[static_cast<size_t>(index / 2)];
    return static_cast<uint8_t>(index % 2 == 0 ? word & 0xFF : word >> 8);
}

uint16_t sheetWord(const SpriteSheet& sheet, int64_t index) {
    return static_cast<uint16_t>(sheetByte(sheet, 2 * index) | sheetByte(sheet, 2 * index + 1) << 8);
}

}  // namespace

bool decodeSpriteSheet(const std::vector<uint8_t>& bytes, SpriteSheet& sheet, std::string& error) {
    const int64_t length = static_cast<int64_t>(bytes.size());
    if (length < SPRITE_FILE_HEADER + FRAME_HEADER_BYTES) {
        error = "too short for a sprite sheet (" + std::to_string(length) +
                " bytes; the header and one frame header need 11)";
        return false;
    }
    const int64_t dataLength = bytes[5] | bytes[6] << 8;
    if (dataLength > length - SPRITE_FILE_HEADER) {
        error = "its length word asks for " + std::to_string(dataLength) + " bytes of data, but " +
                std::to_string(length - SPRITE_FILE_HEADER) + " follow the header";
        return false;
    }
    const int64_t n = (length - SPRITE_FILE_HEADER) / 2;
    sheet.words.assign(static_cast<size_t>(n), 0);
    std::memcpy(sheet.words.data(), bytes.data() + SPRITE_FILE_HEADER,
                static_cast<size_t>(std::min(dataLength, 2 * n)));
    // The file's words are little-endian, as the host's are.
    const int16_t width = static_cast<int16_t>(static_cast<int16_t>(sheetWord(sheet, 0)) / 8);
    const int16_t height = static_cast<int16_t>(sheetWord(sheet, 1));
    const int16_t pixels = static_cast<int16_t>(width * height);
    sheet.frameSize = static_cast<int16_t>(pixels / 2 + 2);
    // Frames rounded to the nearest whole number, a half to the even neighbour.
    sheet.frameCount = sheet.frameSize == 0
                           ? 0
                           : static_cast<int16_t>(std::nearbyint(static_cast<double>(n - 1) /
                                                                 sheet.frameSize));
    return true;
}

void loadSpriteSheet(std::string_view fileName, SpriteSheet& sheet) {
    std::vector<uint8_t> bytes = readDataFile(fileName);
    std::string error;
    if (!decodeSpriteSheet(bytes, sheet, error)) {
        failProgram("bad sprite sheet " + normalisedFileName(fileName) + " in " +
                    dataFolder().string() + ": " + error);
    }
}

void drawSprite(int x, int y, const SpriteSheet& sheet, FrameBuffer& destination, int firstWord) {
    blitTransparent(destination, sheet, firstWord, x, y, TRANSPARENT_COLOUR);
}

void blitTransparent(FrameBuffer& destination, const SpriteSheet& sheet, int firstWord, int x,
                     int y, int key) {
    const int width = sheetWord(sheet, firstWord) >> 3;
    const int height = sheetWord(sheet, static_cast<int64_t>(firstWord) + 1);
    if (width == 0 || height == 0) return;
    const int64_t firstPixel = 2 * static_cast<int64_t>(firstWord) + FRAME_HEADER_BYTES;
    const int64_t sheetBytes = static_cast<int64_t>(sheet.words.size()) * 2;
    const int64_t available = sheetBytes - firstPixel;
    if (available <= 0) return;
    // Rows wholly past the end of the sheet would only draw transparent pixels.
    const int rows = static_cast<int>(std::min<int64_t>(height, (available + width - 1) / width));
    const uint8_t keyByte = static_cast<uint8_t>(key);
    const auto* bytes = reinterpret_cast<const uint8_t*>(sheet.words.data());

    const int64_t startOffset = 320LL * y + x;
    const int64_t endOffset = 320LL * (y + rows - 1) + x + width - 1;
    const bool inside = firstPixel >= 0 && firstPixel + int64_t{rows} * width <= sheetBytes &&
                        startOffset >= 0 && endOffset < FRAME_BYTES;
    if (inside) {
        const uint8_t* source = bytes + firstPixel;
        for (int r = 0; r < rows; ++r) {
            uint8_t* row = destination.data() + startOffset + 320LL * r;
            for (int c = 0; c < width; ++c) {
                uint8_t p = *source++;
                if (p != keyByte) row[c] = p;
            }
        }
        return;
    }
    int64_t index = firstPixel;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < width; ++c) {
            uint8_t p = sheetByte(sheet, index++);
            if (p == keyByte) continue;
            auto offset = static_cast<uint16_t>(320 * (y + r) + x + c);
            if (offset < FRAME_BYTES) destination[offset] = p;
        }
    }
}
