// A sprite-sheet file as the loader reads it, then every frame drawn into a frame buffer at
// positions taken from the file's own bytes. Bytes 1..4 (where the image was saved from) are not
// used by the loader, so they give the place: x and y as 16-bit words, also scaled far beyond the
// screen; byte 0 (the marker, not examined either) gives the key of a few plain blits besides: its
// difference from the marker 0FDh, so a well-formed sheet draws with 0 and a damaged marker with
// another key.
// Whatever the file holds, nothing may be read or written outside the sheet and the buffer, and
// every draw must stay quick.
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/sprites.h"

namespace {

struct Position {
    int x;
    int y;
};

int16_t headerWord(const uint8_t* data, size_t size, size_t at) {
    if (at + 1 >= size) return 0;
    return static_cast<int16_t>(data[at] | data[at + 1] << 8);
}

// Frames past the count are drawn too: a caller's frame number may run past a short sheet.
constexpr int EXTRA_FRAMES = 3;
constexpr int KEYED_FRAMES = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    SpriteSheet sheet;
    std::string error;
    if (!decodeSpriteSheet(bytes, sheet, error)) return 0;

    const int x = headerWord(data, size, 1);
    const int y = headerWord(data, size, 3);
    const std::array<Position, 8> places = {{
        {x, y},
        {y, x},
        {x * 65535, y * 65535},
        {0, 0},
        {SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1},
        {-x, -y},
        {INT_MAX - 32768 + x, INT_MIN + 32768 + y},
        {INT_MIN, INT_MAX},
    }};

    // On the heap, so that the address sanitizer guards both of its ends.
    auto destination = std::make_unique<FrameBuffer>();
    const int lastFrame = (sheet.frameCount > 0 ? sheet.frameCount : 0) + EXTRA_FRAMES;
    for (int frame = 0; frame <= lastFrame; ++frame) {
        const int firstWord = frame * sheet.frameSize;
        drawSprite(x, y, sheet, *destination, firstWord);
        const Position& other = places[static_cast<size_t>(frame) % places.size()];
        drawSprite(other.x, other.y, sheet, *destination, firstWord);
    }
    const uint8_t key = data[0] ^ 0xFD;
    for (int frame = 0; frame < KEYED_FRAMES && key != 0; ++frame) {
        blitTransparent(*destination, sheet, frame * sheet.frameSize, x, y, key);
    }
    return 0;
}
