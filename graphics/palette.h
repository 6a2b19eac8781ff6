#pragma once
// The game's one palette: a grey ramp and runs of neighbouring shades, set once at start-up.
#include "shell/platform/machine/display.h"

// Entries 0..240 as the game sets them; 241..255 are left at the adapter's defaults.
constexpr int GAME_PALETTE_ENTRIES = 241;
PaletteColour gamePaletteEntry(int index);

// The palette the game shows: the adapter's defaults with entries 0..240 replaced.
Palette gamePalette();

// enterGraphicsMode, then entries 0..240 in increasing order.
void setGamePalette();
