/*
 * Draws lines, boxes, fills and text by writing palette indices into the machine's visible screen.
 * Lines, boxes and glyph cells go pixel by pixel through a Pen, which drops whatever falls off the
 * screen, while floodFill takes the screen itself and checks the edges on its own. Besides the
 * pixels, only the text cursor that printText moves outlives a call.
 */
#include "shell/platform/machine/draw.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "shell/platform/machine/display.h"
#include "shell/platform/machine/font.h"
#include "shell/platform/machine/state.h"

namespace {

// The colour printText draws its glyphs in.
constexpr uint8_t TEXT_COLOUR = 15;

inline bool onScreen(int x, int y) {
    return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT;
}

// Plots the pixels of one drawing. The screen is taken to write (which tells the host it may have
// changed) at the first pixel that lands on it, once: a drawing that sets none leaves it untaken.
class Pen {
  public:
    void plot(int x, int y, int colour) {
        if (!onScreen(x, y)) return;
        if (screen == nullptr) screen = &visibleScreen();
        (*screen)[y * SCREEN_WIDTH + x] = static_cast<uint8_t>(colour);
    }

  private:
    FrameBuffer* screen = nullptr;
};

}  // namespace

void drawLine(int x1, int y1, int x2, int y2, int colour, int16_t style) {
    if (x1 > x2 || (x1 == x2 && y1 > y2)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const uint16_t pattern = static_cast<uint16_t>(style);
    // dy is held negative, so error starts as the sum of both. From (0, 0) to (4, 2) it starts at
    // 4 - 2 = 2, and the loop visits (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2).
    const int dx = x2 - x1, dy = -std::abs(y2 - y1), stepY = y1 < y2 ? 1 : -1;
    int error = dx + dy, x = x1, y = y1;
    Pen pen;
    // Bresenham; pixels off the screen still count for the pattern.
    for (int k = 0;; ++k) {
        if (pattern & (0x8000u >> (k % 16))) pen.plot(x, y, colour);
        if (x == x2 && y == y2) break;
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            ++x;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

void drawBox(int x1, int y1, int x2, int y2, int colour) {
    drawLine(x1, y1, x2, y1, colour);
    drawLine(x1, y2, x2, y2, colour);
    drawLine(x1, y1, x1, y2, colour);
    drawLine(x2, y1, x2, y2, colour);
}

void fillBox(int x1, int y1, int x2, int y2, int colour) {
    // Clamping first keeps far-off corners from costing time. A box wholly off the right, x 330 to
    // 340, gets left 330 and right 319, so the loop body never runs.
    int left = std::max(std::min(x1, x2), 0), right = std::min(std::max(x1, x2), SCREEN_WIDTH - 1);
    int top = std::max(std::min(y1, y2), 0), bottom = std::min(std::max(y1, y2), SCREEN_HEIGHT - 1);
    Pen pen;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) pen.plot(x, y, colour);
    }
}

void floodFill(int x, int y, int fillColour, int borderColour) {
    if (!onScreen(x, y)) return;
    FrameBuffer& screen = visibleScreen();
    const uint8_t border = static_cast<uint8_t>(borderColour);
    // A filled pixel is not a border pixel when the two colours differ, so without this record
    // neighbours would push each other back for ever.
    std::vector<bool> seen(FRAME_BYTES, false);
    std::vector<int> pending{y * SCREEN_WIDTH + x};
    while (!pending.empty()) {
        int at = pending.back();
        pending.pop_back();
        // Tested when taken out, because several neighbours may have pushed the same pixel before
        // its turn.
        if (seen[at] || screen[at] == border) continue;
        seen[at] = true;
        screen[at] = static_cast<uint8_t>(fillColour);
        int px = at % SCREEN_WIDTH, py = at / SCREEN_WIDTH;
        if (px > 0) pending.push_back(at - 1);
        if (px < SCREEN_WIDTH - 1) pending.push_back(at + 1);
        if (py > 0) pending.push_back(at - SCREEN_WIDTH);
        if (py < SCREEN_HEIGHT - 1) pending.push_back(at + SCREEN_WIDTH);
    }
}

void printText(int row, int column, std::string_view text) {
    machine.cursorRow = row;
    machine.cursorColumn = column;
    Pen pen;
    for (char c : text) {
        // Wrapping waits for the next character, so a text ending exactly in column 40 takes no
        // extra row.
        if (machine.cursorColumn > 40) {
            machine.cursorColumn = 1;
            ++machine.cursorRow;
        }
        const auto& glyph = romGlyph(static_cast<unsigned char>(c) & 0x7F);
        int left = (machine.cursorColumn - 1) * 8, top = (machine.cursorRow - 1) * 8;
        for (int r = 0; r < 8; ++r) {
            for (int b = 0; b < 8; ++b) {
                pen.plot(left + b, top + r, (glyph[r] & (0x80 >> b)) ? TEXT_COLOUR : 0);
            }
        }
        ++machine.cursorColumn;
    }
    machine.cursorColumn = 1;
    ++machine.cursorRow;
}
