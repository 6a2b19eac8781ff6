#include "graphics/sprites.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/messages.h"

namespace {

constexpr int FRAME_HEADER_BYTES = 4;
// Rows after which the 16-bit offsets of a frame's rows repeat: 320 x 1024 = 5 x 65536.
constexpr int64_t ROWS_PER_OFFSET_TURN = 1024;

uint8_t sheetByte(const SpriteSheet& sheet, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(sheet.words.size()) * 2) return 0;
    uint16_t word = sheet.words[static_cast<size_t>(index / 2)];
    return static_cast<uint8_t>(index % 2 == 0 ? word & 0xFF : word >> 8);
}

uint16_t sheetWord(const SpriteSheet& sheet, int64_t index) {
    const uint16_t low = sheetByte(sheet, 2 * index);
    return static_cast<uint16_t>(low | sheetByte(sheet, 2 * index + 1) << 8);
}

// A frame as the blit walks it: its size, where its pixels start in the sheet, where it lands.
struct FramePlacement {
    int width = 0;
    int rows = 0;  // rows to visit, at most the frame's height
    int64_t firstPixel = 0;
    int x = 0;
    int y = 0;
    uint8_t key = 0;
};

int64_t sheetBytes(const SpriteSheet& sheet) {
    return static_cast<int64_t>(sheet.words.size()) * 2;
}

FramePlacement placeFrame(const SpriteSheet& sheet, int firstWord, int x, int y, uint8_t key) {
    FramePlacement frame;
    frame.width = sheetWord(sheet, firstWord) >> 3;
    frame.rows = sheetWord(sheet, static_cast<int64_t>(firstWord) + 1);
    frame.firstPixel = 2 * static_cast<int64_t>(firstWord) + FRAME_HEADER_BYTES;
    frame.x = x;
    frame.y = y;
    frame.key = key;
    // Past the end of the sheet every pixel reads as colour 0: with 0 as the key the rows that lie
    // wholly there draw nothing and are skipped. With another key they all store 0, and as
    // 320 x 1024 is a whole number of 64 KB, such a row stores at the same offsets as the one 1024
    // rows before it: 1024 of them do all that a height of up to 65535 would.
    if (frame.width > 0) {
        const int64_t available = std::max<int64_t>(sheetBytes(sheet) - frame.firstPixel, 0);
        const int64_t rowsInSheet = (available + frame.width - 1) / frame.width;
        const int64_t rowsPastTheEnd = key == 0 ? 0 : ROWS_PER_OFFSET_TURN;
        frame.rows = static_cast<int>(std::min<int64_t>(frame.rows, rowsInSheet + rowsPastTheEnd));
    }
    return frame;
}

// Every pixel in the sheet and every offset from 0 to 63999, so none needs the 16-bit wrap (a
// column past 319 still lands in the next row, as the offsets run on).
bool liesInside(const FramePlacement& f, const SpriteSheet& sheet) {
    const int64_t first = int64_t{SCREEN_WIDTH} * f.y + f.x;
    const int64_t last = int64_t{SCREEN_WIDTH} * (f.y + f.rows - 1) + f.x + f.width - 1;
    return f.firstPixel >= 0 && f.firstPixel + int64_t{f.rows} * f.width <= sheetBytes(sheet) &&
           first >= 0 && last < FRAME_BYTES;
}

// Written as a select rather than a skipped store, so that the compiler turns a row into a few
// vector compares and blends instead of a branch per pixel.
void blitRow(uint8_t* row, const uint8_t* source, int width, uint8_t key) {
    for (int c = 0; c < width; ++c) {
        const uint8_t p = source[c];
        row[c] = p != key ? p : row[c];
    }
}

void blitInside(FrameBuffer& destination, const SpriteSheet& sheet, const FramePlacement& f) {
    const uint8_t* source = reinterpret_cast<const uint8_t*>(sheet.words.data()) + f.firstPixel;
    uint8_t* row = destination.data() + ptrdiff_t{SCREEN_WIDTH} * f.y + f.x;
    for (int r = 0; r < f.rows; ++r, row += SCREEN_WIDTH, source += f.width) {
        blitRow(row, source, f.width, f.key);
    }
}

// Each offset formed in 16 bits as the original did, so columns past 319 land in the next row;
// offsets of 64000 or more lie past the buffer and are not written.
void blitWrapping(FrameBuffer& destination, const SpriteSheet& sheet, const FramePlacement& f) {
    int64_t index = f.firstPixel;
    for (int r = 0; r < f.rows; ++r) {
        for (int c = 0; c < f.width; ++c) {
            const uint8_t p = sheetByte(sheet, index++);
            if (p == f.key) continue;
            const auto offset = static_cast<uint16_t>(SCREEN_WIDTH * (f.y + r) + f.x + c);
            if (offset < FRAME_BYTES) destination[offset] = p;
        }
    }
}

// The header, one frame header, and no fewer data bytes than the length word promises.
bool holdsASheet(const std::vector<uint8_t>& bytes, std::string& error) {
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
    return true;
}

// n = (file length - 7) \ 2 words, filled from the L data bytes; the file's words are
// little-endian, as the host's are.
void readSheetWords(const std::vector<uint8_t>& bytes, SpriteSheet& sheet) {
    const size_t n = (bytes.size() - SPRITE_FILE_HEADER) / 2;
    const size_t dataLength = bytes[5] | bytes[6] << 8;
    sheet.words.assign(n, 0);
    std::memcpy(sheet.words.data(), bytes.data() + SPRITE_FILE_HEADER, std::min(dataLength, 2 * n));
}

// (w x h as a signed 16-bit number) \ 2 + 2 words, w = word 0 \ 8 as a signed division.
int16_t frameSizeOf(const SpriteSheet& sheet) {
    const auto width = static_cast<int16_t>(static_cast<int16_t>(sheetWord(sheet, 0)) / 8);
    const auto height = static_cast<int16_t>(sheetWord(sheet, 1));
    const auto pixels = static_cast<int16_t>(width * height);
    return static_cast<int16_t>(pixels / 2 + 2);
}

// (n - 1) / frameSize rounded to the nearest whole number, a half to the even neighbour; a count
// beyond the 16-bit range (only a damaged sheet has one) wraps like any other game integer.
int16_t frameCountOf(const SpriteSheet& sheet) {
    const double frames = static_cast<double>(sheet.words.size() - 1) / sheet.frameSize;
    return static_cast<int16_t>(static_cast<int64_t>(std::nearbyint(frames)));
}

}  // namespace

bool decodeSpriteSheet(const std::vector<uint8_t>& bytes, SpriteSheet& sheet, std::string& error) {
    if (!holdsASheet(bytes, error)) return false;
    readSheetWords(bytes, sheet);
    sheet.frameSize = frameSizeOf(sheet);
    if (sheet.frameSize == 0) {
        // Width x height of -4 or -5: the count of frames would divide by zero.
        error = "its frame header gives a frame size of 0 words (width " +
                std::to_string(static_cast<int16_t>(sheetWord(sheet, 0)) / 8) + ", height " +
                std::to_string(static_cast<int16_t>(sheetWord(sheet, 1))) +
                "), so its frames cannot be counted";
        return false;
    }
    sheet.frameCount = frameCountOf(sheet);
    return true;
}

void loadSpriteSheet(std::string_view fileName, SpriteSheet& sheet) {
    std::vector<uint8_t> bytes = readSheetFile(fileName, SPRITE_FILE_MAX_BYTES);
    std::string error;
    if (!decodeSpriteSheet(bytes, sheet, error)) {
        failProgram("bad sprite sheet " + shownText(normalisedFileName(fileName)) + " in " +
                    shownPath(sheetFolder()) + ": " + error);
    }
}

void drawSprite(int x, int y, const SpriteSheet& sheet, FrameBuffer& destination, int firstWord) {
    blitTransparent(destination, sheet, firstWord, x, y, TRANSPARENT_COLOUR);
}

void blitTransparent(FrameBuffer& destination, const SpriteSheet& sheet, int firstWord, int x,
                     int y, int key) {
    // The offsets are 16-bit, so x and y count only modulo 65536: taken as 16-bit numbers, no
    // position, however far off, can overflow the offset arithmetic.
    const FramePlacement frame = placeFrame(sheet, firstWord, static_cast<int16_t>(x),
                                            static_cast<int16_t>(y), static_cast<uint8_t>(key));
    if (frame.width == 0 || frame.rows == 0) return;
    if (liesInside(frame, sheet)) {
        blitInside(destination, sheet, frame);
    } else {
        blitWrapping(destination, sheet, frame);
    }
}
