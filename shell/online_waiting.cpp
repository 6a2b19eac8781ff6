#include "shell/online_waiting.h"

#include <algorithm>

#include "graphics/palette.h"
#include "graphics/text.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/draw.h"

namespace {

// Colours of the game's palette: the top rows of the letters (each row three entries lower), the
// deep blue of the frame and its light edge.
constexpr int HEADLINE_COLOUR = 150;   // orange to red
constexpr int LINE_COLOUR = 30;        // white to grey
constexpr int LAST_LINE_COLOUR = 234;  // the cyans, dark
constexpr int FRAME_COLOUR = 44;
constexpr int EDGE_COLOUR = 36;
constexpr int GLYPH = 8;
constexpr size_t MOST_CHARACTERS = SCREEN_WIDTH / GLYPH - 2;

void centred(const std::string& text, int y, int colour) {
    const std::string shown = text.substr(0, MOST_CHARACTERS);
    const int x = (SCREEN_WIDTH - GLYPH * static_cast<int>(shown.size())) / 2;
    drawText(shown, x, y, GLYPH, 0, colour, 0, 1);
}

}  // namespace

void drawOnlineWaiting(const std::vector<std::string>& lines) {
    const Palette palette = gamePalette();
    for (int e = 0; e < static_cast<int>(palette.size()); ++e) {
        setPaletteEntry(e, palette[e].red, palette[e].green, palette[e].blue);
    }
    fillBox(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, 0);
    fillBox(16, 40, SCREEN_WIDTH - 17, SCREEN_HEIGHT - 41, FRAME_COLOUR);
    drawBox(16, 40, SCREEN_WIDTH - 17, SCREEN_HEIGHT - 41, EDGE_COLOUR);
    centred("GRALL ONLINE", 20, LINE_COLOUR);
    const int count = static_cast<int>(lines.size());
    const int spacing = 20;
    int y = (SCREEN_HEIGHT - spacing * (count - 1) - GLYPH) / 2;
    for (int i = 0; i < count; ++i) {
        const int colour = i == 0           ? HEADLINE_COLOUR
                           : i == count - 1 ? LAST_LINE_COLOUR
                                            : LINE_COLOUR;
        centred(lines[static_cast<size_t>(i)], y, colour);
        y += spacing;
    }
}
