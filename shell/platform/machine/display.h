#pragma once
// The display adapter in its 320x200 mode with 256 colours: the visible screen, the palette and the
// vertical-retrace status. Whatever backend shows the picture, these bytes are the one source of
// truth.
//
// Called by the game's drawing (graphics/, draw.cpp) as it writes the screen and the palette, by
// its frame loops as they wait for the retrace, and by the backends, screenshots and digests as
// they read what is shown. It tells the host where the screen or the palette may have changed
// through DISPLAY_HOOKS.
#include <array>
#include <cstdint>

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr int FRAME_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT;

// One palette index per pixel, rows of 320 from the top; pixel (x, y) is at 320 * y + x.
using FrameBuffer = std::array<uint8_t, FRAME_BYTES>;

// Six-bit levels (0..63) as the VGA's digital-to-analogue converter takes them.
struct PaletteColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    bool operator==(const PaletteColour&) const = default;
};
using Palette = std::array<PaletteColour, 256>;

FrameBuffer& visibleScreen();
const Palette& currentPalette();

// Screen all colour 0 and the adapter's default palette for this mode.
void enterGraphicsMode();
void clearScreen();
void setPaletteEntry(int index, int red, int green, int blue);

// The adapter's power-on palette for the 256-colour mode: 16 text colours, 16 greys, then nine
// runs of 24 hues (three intensities by three saturations), the last 8 entries black.
Palette defaultVgaPalette();

// 1 while the vertical retrace lasts, a short window at the start of every refresh period.
bool retraceBit();
// Returns once retraceBit() is 1; at once when the retrace is already in progress.
void waitForRetrace();

// What the host hears of the display, so that a backend that shows the screen only when it
// changed (the page) knows when it may have. The host defines the one table (machinehooks.cpp).
struct DisplayHooks {
    // The screen was taken to be written (visibleScreen, clearScreen, enterGraphicsMode).
    void (*screenWritten)();
    // An entry of the palette was set, or the whole palette (enterGraphicsMode).
    void (*paletteWritten)();
};
extern const DisplayHooks DISPLAY_HOOKS;
