#include "screens/result.h"

#include <string>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "graphics/text.h"
#include "screens/screen_common.h"
#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/display.h"

namespace {

constexpr int TEXT_COLOUR = 155;

void drawCaption(std::string_view text, int x, int y) {
    drawText(text, x, y, 8, 0, TEXT_COLOUR, 0, 0);
}

void buildPicture(SpriteSheet& sheet, int16_t winner, int16_t playerCount) {
    clearScreen();
    drawBackdropTiles(sheet);
    // The same sheet now holds the winner, whose frame size the animation uses.
    loadSpriteSheet(sheetFileName(players[winner].spriteName), sheet);
    drawCaption(fieldText(players[winner].displayName), 100, 90);
    drawCaption("WINS", 150, 100);
    if (playerCount == 2) drawCaption("PLAY AGAIN?  (Y/N)", 100, 180);
    captureScreen();
}

bool endsWait(const std::string& key, int16_t playerCount) {
    return key == "N" || (key == "Y" && playerCount == 2) || (!key.empty() && playerCount == 1);
}

// The winner animates, frames 1, 2, 0, ..., one key read a pass, until a key that ends the wait.
std::string animateWinner(const SpriteSheet& sheet, int16_t playerCount) {
    int16_t k = 0;
    std::string key;
    do {
        key = readKey();
        restoreBackground();
        k = nextAnimationFrame(k);
        drawSheetFrame(sheet, 145, 120, backBuffer, k);
        waitTicks(3);
        presentFrame();
    } while (!endsWait(key, playerCount));
    return key;
}

void waitForAnyKey() {
    while (readKey().empty()) {
    }
}

void clearMatchGlobals() {
    framesSinceShot = 0;
    speedUpTimer = 0;
    speedUpSavedSpeed = 0;
    speedUpActive = 0;
    homingStep = 0;
    slowSavedSpeed = 0;
}

// The human's win climbs the ladder; the eighth is the last. playAgain stays as it was otherwise,
// so the series goes on with the next stage.
void humanWon() {
    ++campaignStage;
    if (campaignStage == LADDER_STAGES) {
        drawCaption("YOU ARE THE GRALL CHAMPION!!", 25, 20);
        waitForAnyKey();
        playAgain = SERIES_OVER;
    }
    clearMatchGlobals();
}

void computerWon() {
    drawCaption("YOU LOSE", 130, 20);
    playAgain = SERIES_OVER;
    waitForAnyKey();
}

}  // namespace

void showMatchResult(int16_t winner, int16_t playerCount) {
    SpriteSheet sheet;
    buildPicture(sheet, winner, playerCount);
    const std::string key = animateWinner(sheet, playerCount);
    hiddenPick[1] = 0;
    hiddenPick[2] = 0;
    if (playerCount == 2) {
        if (key == "Y") playAgain = PLAY_AGAIN;
        if (key == "N") playAgain = SERIES_OVER;
    }
    if (playerCount == 1 && winner == 1) humanWon();
    if (playerCount == 1 && winner == 2) computerWon();
}
