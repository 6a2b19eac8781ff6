#include "shell/platform/machine/display.h"

#include <string>

#include "shell/platform/machine/state.h"

FrameBuffer& visibleScreen() {
    // Whoever takes the screen to write may change it: the page draws it again then.
    DISPLAY_HOOKS.screenWritten();
    return machine.screen;
}

const Palette& currentPalette() {
    return machine.palette;
}

void enterGraphicsMode() {
    machine.screen.fill(0);
    machine.palette = defaultVgaPalette();
    DISPLAY_HOOKS.screenWritten();
    DISPLAY_HOOKS.paletteWritten();
}

void clearScreen() {
    machine.screen.fill(0);
    DISPLAY_HOOKS.screenWritten();
}

void setPaletteEntry(int index, int red, int green, int blue) {
    if (index < 0 || index > 255) return;
    DISPLAY_HOOKS.paletteWritten();
    machine.palette[index] =
        PaletteColour{static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                      static_cast<uint8_t>(blue & 63)};
}

Palette defaultVgaPalette() {
    Palette p{};
    // The sixteen text colours.
    static constexpr uint8_t TEXT_COLOURS[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i)
        p[i] = {TEXT_COLOURS[i][0], TEXT_COLOURS[i][1], TEXT_COLOURS[i][2]};
    static constexpr uint8_t GREYS[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                          28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) p[16 + i] = {GREYS[i], GREYS[i], GREYS[i]};
    // Nine runs of 24 hues going round the colour wheel from blue; each run is given by the five
    // levels it steps through, from its low to its high level.
    static constexpr uint8_t LEVELS[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    for (int run = 0; run < 9; ++run) {
        for (int hue = 0; hue < 24; ++hue) {
            int side = hue / 4, step = hue % 4;
            int rising = step, falling = 4 - step;
            int r = 0, g = 0, b = 0;
            switch (side) {
                case 0:
                    r = rising, g = 0, b = 4;
                    break;  // blue to magenta
                case 1:
                    r = 4, g = 0, b = falling;
                    break;  // magenta to red
                case 2:
                    r = 4, g = rising, b = 0;
                    break;  // red to yellow
                case 3:
                    r = falling, g = 4, b = 0;
                    break;  // yellow to green
                case 4:
                    r = 0, g = 4, b = rising;
                    break;  // green to cyan
                default:
                    r = 0, g = falling, b = 4;
                    break;  // cyan to blue
            }
            p[32 + run * 24 + hue] = {LEVELS[run][r], LEVELS[run][g], LEVELS[run][b]};
        }
    }
    return p;  // 248..255 stay black
}

bool retraceBit() {
    serviceClock();
    return clockNow() % REFRESH_PERIOD < RETRACE_LENGTH;
}

void waitForRetrace() {
    CLOCK_HOOKS.loopOfPollsEnds();
    if (!retraceBit()) {
        advanceClockTo((clockNow() / REFRESH_PERIOD + 1) * REFRESH_PERIOD);
    } else if (machine.retraceTaken == clockNow() / REFRESH_PERIOD) {
        // An earlier frame took this retrace: the PC would wait for the next one. The clock stands
        // still (the walks of the intro and the title take none of its time), but a paced clock
        // shows the frame for a refresh of real time, left out of the clock.
        CLOCK_HOOKS.paceFrame();
    }
    machine.retraceTaken = clockNow() / REFRESH_PERIOD;
}
