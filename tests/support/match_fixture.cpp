/*
 * Puts the game into a known state for a test, plays it frame by frame and reads text back from
 * the visible screen. After construction, choose fills the two players, start begins the match and
 * each call of frame plays one frame. The text readers rely on the font from installReadableFont,
 * whose glyphs carry their own character code as pixels.
 */
#include "support/match_fixture.h"

#include "data/game_data.h"
#include "graphics/frames.h"
#include "graphics/palette.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/font.h"
#include "shell/platform/machine/keyboard.h"
#include "shell/platform/machine/random.h"
#include "shell/startup.h"

MatchFixture::MatchFixture(uint64_t seed) {
    resetAllState();
    PlatformConfig config;
    config.dataFolder = data.path();
    config.seed = seed;
    config.maxTicks = 100000;  // a runaway test ends instead of hanging
    startPlatform(config);
    installMachineCode();
    setGamePalette();
    settings = GameSettings{10, 1, 75, 1, 0};
}

// Runs before the members are destroyed, so the data folder object still exists during the reset.
MatchFixture::~MatchFixture() {
    resetAllState();
}

void MatchFixture::choose(int row1, int row2) {
    initRoster();
    copyCharacter(roster[row1], players[1]);
    copyCharacter(roster[row2], players[2]);
    players[1].x = players[1].y = 12;
    players[2].x = 278;
    players[2].y = 158;
    for (int p = 1; p <= 2; ++p) {
        players[p].dx = players[p].dy = 0;
        players[p].score = 0;
        players[p].specialReady = 1;
    }
    players[1].role = ROLE_IT;
    players[2].role = ROLE_RUNNER;
    clearRoster();
}

void MatchFixture::start(int16_t playerCount) {
    startMatch(match, playerCount);
}

// The key is parsed as a one-line script at tick 0 and only its first key is typed; text that does
// not parse types nothing, and the frame is played either way.
void MatchFixture::frame(const std::string& key) {
    if (!key.empty()) {
        KeyScript script;
        std::string error;
        if (parseKeyScript("0 " + key, "key", script, error)) typeKey(script.entries[0].keys[0]);
    }
    playFrame(match);
}

void MatchFixture::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

void installReadableFont() {
    RomFont font;
    for (int c = 0; c < 128; ++c) {
        if (c == ' ') continue;  // blanks stay blank, so printed blanks clear their cells
        // The top row holds the seven code bits, highest first: 'A' is 65, 1000001, stored as
        // 10000010, and readCharacter rebuilds 65 from the pixels x + 1 to x + 7.
        font.glyphs[c][0] = static_cast<uint8_t>(c << 1);
        for (int row = 1; row < 8; ++row) font.glyphs[c][row] = 0xFE;
    }
    setRomFont(font);
}

int readCharacter(int x, int y) {
    const FrameBuffer& screen = visibleScreen();
    // Pixels off the screen count as unlit, so a cell wholly outside reads as a blank.
    auto lit = [&](int px, int py) {
        return px >= 0 && px < SCREEN_WIDTH && py >= 0 && py < SCREEN_HEIGHT &&
               screen[py * SCREEN_WIDTH + px] != 0;
    };
    bool empty = true;
    for (int row = 0; row <= 3; ++row) {
        for (int c = 1; c <= 7; ++c) empty = empty && !lit(x + c, y + row);
    }
    if (empty) return ' ';
    // Rows 1..7 are full in every other glyph of the readable font; rows 1..3 are enough to tell,
    // since the lower rows of a dark gradient can reach colour 0.
    for (int row = 1; row <= 3; ++row) {
        for (int c = 1; c <= 7; ++c) {
            if (!lit(x + c, y + row)) return -1;
        }
    }
    int code = 0;
    for (int c = 0; c < 7; ++c) code = code << 1 | (lit(x + 1 + c, y) ? 1 : 0);
    return code;
}

// Cells are 8 pixels apart; one that holds no readable glyph becomes '?', the same as a printed
// question mark.
std::string readText(int x, int y, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        int c = readCharacter(x + 8 * i, y);
        text += c < 0 ? '?' : static_cast<char>(c);
    }
    return text;
}
