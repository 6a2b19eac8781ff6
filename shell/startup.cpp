#include "shell/startup.h"

#include "data/game_data.h"
#include "graphics/frames.h"
#include "graphics/palette.h"
#include "shell/intro.h"
#include "shell/platform/display.h"
#include "shell/platform/ending.h"
#include "shell/platform/random.h"
#include "shell/settings.h"
#include "shell/title.h"

void startGame(uint64_t seed) {
    clearScreen();
    enterGraphicsMode();
    seedRandom(seed);
    graphics = GraphicsState{};
    readSettings();
    installMachineCode();
    setGamePalette();
    playIntro();
    initRoster();
    titleScreen();
}
