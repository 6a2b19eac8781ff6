/*
 * Runs the start-up chain into the title screen, and offers two resets that share the game-data
 * and graphics steps but treat the platform differently.
 */
#include "shell/startup.h"

#include "data/game_data.h"
#include "graphics/frames.h"
#include "graphics/palette.h"
#include "match/trace.h"
#include "shell/intro.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/random.h"
#include "shell/settings.h"
#include "shell/title.h"

void startGame(uint64_t seed) {
    clearScreen();
    enterGraphicsMode();
    seedRandom(seed);
    resetGraphics();  // the two frame buffers and the two code arrays, allocated fresh
    readSettings();
    installMachineCode();
    setGamePalette();
    playIntro();
    // Must precede the title screen, whose attract walk reads its characters from the roster.
    initRoster();
    titleScreen();
}

// Unlike resetAllState, this makes no closeTrace call.
void resetGameKeepingWindow(uint64_t seed) {
    restartPlatform(seed);
    resetGameData();
    resetGraphics();
}

void resetAllState() {
    resetPlatform();
    resetGameData();
    resetGraphics();
    closeTrace();
}
