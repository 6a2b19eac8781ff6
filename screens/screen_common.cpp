/*
 * Shared steps for the front-end screens: reading a key, advancing an animation, drawing one frame
 * of a sheet, tiling the backdrop and building a sheet's file name.
 */
#include "screens/screen_common.h"

#include "shell/platform/machine/display.h"

std::string readKey() {
    return upperCaseKey(pollKey());
}

int16_t nextAnimationFrame(int16_t k) {
    return k >= 2 ? int16_t{0} : static_cast<int16_t>(k + 1);
}

void drawSheetFrame(const SpriteSheet& sheet, int x, int y, FrameBuffer& destination, int frame) {
    // Frames are addressed by offset: frame 2 starts at 2 * frameSize, and frame 0 at the sheet's
    // start.
    drawSprite(x, y, sheet, destination, frame * sheet.frameSize);
}

void drawBackdropTiles(SpriteSheet& sheet) {
    loadSpriteSheet("BackDrop.Spr", sheet);
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 10; ++column) {
            drawSheetFrame(sheet, 10 + 30 * column, 10 + 30 * row, visibleScreen(), 0);
        }
    }
}

std::string sheetFileName(const TextField<8>& spriteName, std::string_view extension) {
    return trimmedField(spriteName) + std::string(extension);
}
