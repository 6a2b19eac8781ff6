#include "shell/platform/web/window.h"

#include <emscripten.h>

#include <array>
#include <cstdint>

#include "shell/platform/host/state.h"
#include "shell/platform/machine/display.h"

extern "C" {
// library_grall.js: the screen or the palette changed; the page paints at its next animation
// frame, calling grall_paint for the pixels.
void grall_show();
}

namespace {

struct WebScreen {
    // A paint the page has been asked for and has not made yet.
    bool asked = false;
    // The colours of the palette last painted, and the screen through them, as the ImageData's
    // bytes (red, green, blue, alpha): the page's ImageData lies over this memory.
    std::array<uint32_t, 256> colours{};
    std::array<uint32_t, FRAME_BYTES> pixels{};
    std::array<uint8_t, 768> levels{};
    // The screen as last painted: a picture the game presents again unchanged is not painted
    // again (a match presents one at every tick, about half of them the same as the one before).
    FrameBuffer shown{};
    bool painted = false;
    bool allBlack = true;
};

WebScreen webScreen;

uint32_t eightBit(uint8_t level) {
    return static_cast<uint32_t>((level << 2) | (level >> 4));
}

void takePalette() {
    WebScreen& w = webScreen;
    const Palette& palette = platform.palette;
    for (size_t i = 0; i < palette.size(); ++i) {
        const PaletteColour& c = palette[i];
        w.levels[3 * i] = c.red;
        w.levels[3 * i + 1] = c.green;
        w.levels[3 * i + 2] = c.blue;
        // ImageData's bytes are red, green, blue, alpha: a little-endian word the other way round.
        w.colours[i] =
            0xFF000000u | eightBit(c.blue) << 16 | eightBit(c.green) << 8 | eightBit(c.red);
    }
}

bool paletteShown() {
    const WebScreen& w = webScreen;
    const Palette& palette = platform.palette;
    for (size_t i = 0; i < palette.size(); ++i) {
        const PaletteColour& c = palette[i];
        if (w.levels[3 * i] != c.red || w.levels[3 * i + 1] != c.green ||
            w.levels[3 * i + 2] != c.blue) {
            return false;
        }
    }
    return true;
}

// Whether the screen and the palette are those of the picture last painted; either is looked at
// only when it was written since.
bool sameAsShown() {
    const WebScreen& w = webScreen;
    if (!w.painted) return false;
    if (platform.paletteWritten && !paletteShown()) return false;
    return !platform.screenWritten || platform.screen == w.shown;
}

}  // namespace

// The screen and the palette are marked where they are written (display.cpp), so a yield that
// changed neither costs nothing; one written the same as before is compared with the picture
// shown and left as it is, and the page paints at most once a frame of its own.
void presentWebScreen(bool always) {
    WebScreen& w = webScreen;
    if (always) {
        platform.screenWritten = platform.paletteWritten = true;
        w.painted = false;
    }
    if (w.asked || !(platform.screenWritten || platform.paletteWritten)) return;
    if (sameAsShown()) {
        platform.screenWritten = platform.paletteWritten = false;
        return;
    }
    w.asked = true;
    grall_show();
}

void resetWebScreen() {
    webScreen.asked = false;
    webScreen.painted = false;
    platform.screenWritten = platform.paletteWritten = true;
}

// The page's animation frame: the screen through the palette into the pixels, whose address it
// returns (the levels follow at grall_levels), or null when the game, woken since it asked, has
// put back the picture shown; the game stands in a wait meanwhile, so the screen is the one it
// presented.
extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* grall_paint() {
    WebScreen& w = webScreen;
    w.asked = false;
    if (sameAsShown()) {
        platform.screenWritten = platform.paletteWritten = false;
        return nullptr;
    }
    if (platform.paletteWritten || !w.painted) takePalette();
    const FrameBuffer& screen = platform.screen;
    w.shown = screen;
    w.painted = true;
    uint32_t seen = 0;
    for (int i = 0; i < FRAME_BYTES; ++i) {
        const uint32_t colour = w.colours[screen[i]];
        w.pixels[i] = colour;
        seen |= colour;
    }
    w.allBlack = (seen & 0x00FFFFFFu) == 0;
    platform.screenWritten = platform.paletteWritten = false;
    return w.pixels.data();
}

// Whether the picture last painted is black all over (the page waits for its first picture that
// is not).
extern "C" EMSCRIPTEN_KEEPALIVE int grall_painted_black() {
    return webScreen.allBlack ? 1 : 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* grall_levels() {
    return webScreen.levels.data();
}
