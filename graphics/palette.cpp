/*
 * Computes the game's colours from their entry numbers, then either collects them in a table or
 * sends them to the display. gamePaletteEntry is the single source of the shades: gamePalette lays
 * them over a copy of the adapter's defaults and setGamePalette sets the same ones entry by entry,
 * so a changed shade reaches both. The levels written here stay within 0 to 63, the range of a VGA
 * colour register.
 */
#include "graphics/palette.h"

#include <cstdint>

namespace {

PaletteColour rgb(int r, int g, int b) {
    return PaletteColour{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

// Runs given as explicit levels, indexed from the first entry of the run.
constexpr uint8_t BLUES_G[] = {35, 32, 30, 27, 25, 23};
constexpr uint8_t BLUES_B[] = {60, 57, 54, 51, 48, 45};
constexpr uint8_t DEEP_BLUES_B[] = {51, 52, 54, 56, 58, 60, 63};
constexpr uint8_t SEA_G[] = {63, 61, 57, 54, 51, 48, 45};
constexpr uint8_t SEA_B[] = {48, 44, 41, 37, 33, 30, 26};
constexpr uint8_t GREENS_G[] = {62, 58, 54, 50, 48, 45, 42, 40, 37, 34, 31, 29, 27, 25, 23, 20};
constexpr uint8_t DARK_REDS_R[] = {16, 18, 20, 22};
constexpr uint8_t PLUMS_B[] = {1, 3, 5, 8, 10, 12};
constexpr uint8_t PINKS_G[] = {25, 30, 35, 37, 40, 42, 44};

}  // namespace

// The tests run upwards, each relying on the earlier ones having returned, and a number subtracted
// from e is the first entry of its run. Entry 100 lies in the run from 97: red 51 - 6 = 45, green
// 41 - 6 = 35.
PaletteColour gamePaletteEntry(int e) {
    if (e == 0) return rgb(0, 0, 0);
    if (e <= 30) return rgb(2 * e - 1, 2 * e - 1, 2 * e - 1);
    if (e <= 36) return rgb(0, BLUES_G[e - 31], BLUES_B[e - 31]);
    if (e == 37) return rgb(16, 59, 42);
    if (e <= 53) return rgb(0, 0, 20 + 2 * (e - 38));
    if (e <= 60) return rgb(0, 0, DEEP_BLUES_B[e - 54]);
    if (e <= 67) return rgb(0, SEA_G[e - 61], SEA_B[e - 61]);
    if (e <= 83) return rgb(0, GREENS_G[e - 68], 0);
    if (e <= 90) return rgb(26 - 2 * (e - 84), 38 - 2 * (e - 84), 0);
    if (e <= 96) return rgb(24 + 2 * (e - 91), 5, 0);
    if (e <= 116) return rgb(51 - 2 * (e - 97), 41 - 2 * (e - 97), 0);
    if (e <= 120) return rgb(DARK_REDS_R[e - 117], 3, 0);
    if (e <= 126) return rgb(63, 60 - 2 * (e - 121), 0);
    if (e <= 150) return rgb(60, 52 - 2 * (e - 127), 0);
    if (e == 151) return rgb(63, 6, 0);
    if (e == 152) return rgb(63, 0, 0);
    if (e <= 177) return rgb(60 - 2 * (e - 153), 0, 0);
    if (e <= 183) return rgb(12, 0, PLUMS_B[e - 178]);
    // From here to 203 red equals blue, split wherever the step of 2 breaks: 16 to 20, 30 to 33,
    // 45 to 49 and 55 to 60.
    if (e <= 185) return rgb(14 + 2 * (e - 184), 0, 14 + 2 * (e - 184));
    if (e <= 190) return rgb(20 + 2 * (e - 186), 0, 20 + 2 * (e - 186));
    if (e == 191) return rgb(30, 0, 30);
    if (e <= 198) return rgb(33 + 2 * (e - 192), 0, 33 + 2 * (e - 192));
    if (e <= 202) return rgb(49 + 2 * (e - 199), 0, 49 + 2 * (e - 199));
    if (e == 203) return rgb(60, 0, 60);
    if (e <= 210) return rgb(63, PINKS_G[e - 204], 63);
    if (e <= 234) return rgb(0, 62 - 2 * (e - 211), 62 - 2 * (e - 211));
    if (e <= 240) return rgb(0, 18 + 2 * (e - 235), 16 + 2 * (e - 235));
    return defaultVgaPalette()[e & 255];
}

Palette gamePalette() {
    Palette palette = defaultVgaPalette();
    for (int e = 0; e < GAME_PALETTE_ENTRIES; ++e) palette[e] = gamePaletteEntry(e);
    return palette;
}

void setGamePalette() {
    enterGraphicsMode();
    for (int e = 0; e < GAME_PALETTE_ENTRIES; ++e) {
        PaletteColour c = gamePaletteEntry(e);
        setPaletteEntry(e, c.red, c.green, c.blue);
    }
}
