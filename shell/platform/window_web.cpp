#include "shell/platform/window_web.h"

#include <array>
#include <cstdint>

#include "shell/platform/display.h"

extern "C" {
// library_grall.js: 320x200 pixels of four bytes (red, green, blue, 255) for the canvas and the
// 768 six-bit levels of the palette.
void grall_show(const uint32_t* pixels, const uint8_t* levels);
}

namespace {

struct WebScreen {
    FrameBuffer shown{};
    Palette shownPalette{};
    bool everShown = false;
    std::array<uint32_t, FRAME_BYTES> pixels{};
    std::array<uint8_t, 768> levels{};
};

WebScreen webScreen;

uint32_t eightBit(uint8_t level) {
    return static_cast<uint32_t>((level << 2) | (level >> 4));
}

}  // namespace

void presentWebScreen(bool always) {
    WebScreen& w = webScreen;
    const FrameBuffer& screen = visibleScreen();
    const Palette& palette = currentPalette();
    if (!always && w.everShown && screen == w.shown && palette == w.shownPalette) return;
    w.shown = screen;
    w.shownPalette = palette;
    w.everShown = true;
    std::array<uint32_t, 256> colours{};
    for (size_t i = 0; i < palette.size(); ++i) {
        const PaletteColour& c = palette[i];
        w.levels[3 * i] = c.red;
        w.levels[3 * i + 1] = c.green;
        w.levels[3 * i + 2] = c.blue;
        // ImageData's bytes are red, green, blue, alpha: a little-endian word the other way round.
        colours[i] =
            0xFF000000u | eightBit(c.blue) << 16 | eightBit(c.green) << 8 | eightBit(c.red);
    }
    for (int i = 0; i < FRAME_BYTES; ++i) w.pixels[i] = colours[screen[i]];
    grall_show(w.pixels.data(), w.levels.data());
}

void resetWebScreen() {
    webScreen.everShown = false;
}
