/*
 * Repaints the names, scores and special marks from the shared players and settings, and captures
 * the screen once all of it is drawn. The top text row is blanked first, so nothing of an earlier
 * drawing stays there under the new names. The score goes out either as numbers in that top strip
 * or as two bars near the bottom.
 */
#include "match/scoreboard.h"

#include <string>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "graphics/text.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/draw.h"

namespace {

constexpr int SCORE_COLOUR = 155;
constexpr int BAR_FILL = 80;
constexpr int BAR_TOP = 192;
constexpr int BAR_BOTTOM = 198;

void drawName(const PlayerState& player, int x, int runnerColour) {
    drawText(fieldText(player.displayName), x, 2, 8, 0, player.role == ROLE_IT ? 30 : runnerColour,
             0, 0);
}

void drawNumbers() {
    int x = 140;
    for (int p = 1; p <= 2; ++p) {
        std::string text = std::to_string(players[p].score);
        // A score of 7 shows as 07; longer numbers stay as they are.
        if (text.size() == 1) text.insert(text.begin(), '0');
        // The second number starts 140 past the x drawText returns, not 140 past the first one's
        // start.
        x = drawText(text, x, 1, 8, 0, SCORE_COLOUR, 0, 0);
        x += 140;
    }
}

// A bar starts full and loses step pixels for every point the other player scores.
void drawBar(int left, int shown, int step) {
    // With step 10 and 3 points shown, length is 70: from left 30 the fill covers x 31..99, the
    // edge is x 100, and 101..129 are cleared to 0.
    const int length = 100 - step * shown;
    drawBox(left, BAR_TOP, left + 100, BAR_BOTTOM, SCORE_COLOUR);
    FrameBuffer& screen = visibleScreen();
    for (int y = BAR_TOP + 1; y < BAR_BOTTOM; ++y) {
        for (int x = left + 1; x <= left + 99; ++x) {
            int colour = x < left + length ? BAR_FILL : x == left + length ? SCORE_COLOUR : 0;
            screen[y * SCREEN_WIDTH + x] = static_cast<uint8_t>(colour);
        }
    }
}

void drawBars() {
    // Start-up refuses a points-to-win of 0 or less; a bar that cannot shrink is the safe reading.
    const int step = settings.pointsToWin > 0 ? 100 / settings.pointsToWin : 0;
    drawBar(30, players[2].score, step);
    drawBar(190, players[1].score, step);
}

}  // namespace

void drawScoreboard() {
    printText(1, 1, std::string(40, ' '));
    drawName(players[1], 10, 15);
    drawName(players[2], 170, 20);
    if (settings.scoreDisplay == SCORE_AS_NUMBERS) {
        drawNumbers();
    } else {
        drawBars();
    }
    if (players[1].specialReady == 1) drawText("S", 1, 1, 8, 0, SCORE_COLOUR, 0, 0);
    if (players[2].specialReady == 1) drawText("S", 160, 1, 8, 0, SCORE_COLOUR, 0, 0);
    captureScreen();
}
