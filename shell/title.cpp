#include "shell/title.h"

#include <string>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "graphics/text.h"
#include "match/match.h"
#include "screens/options.h"
#include "screens/result.h"
#include "screens/screen_common.h"
#include "screens/select.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/display.h"

namespace {

constexpr int WALK_Y = 120;
constexpr int WALK_IN_LAST_X = 145;   // the walker stands at the first x past this
constexpr int WALK_OUT_LAST_X = 294;  // a 30-pixel frame there wraps into the next row
constexpr int STAND_FRAMES = 20;
constexpr int STAND_TICKS = 3;
constexpr int BIGSHIT_TICKS = 3;
constexpr int PAUSE_BETWEEN_CHARACTERS = 30;
constexpr int BIGSHIT_X = 150;
constexpr int BIGSHIT_Y = 130;

struct TitleSheets {
    SpriteSheet sheet;  // the backdrop, each letter, then each walker in turn
    SpriteSheet bigShit;
};

void drawTitleLetters(SpriteSheet& sheet) {
    struct Letter {
        const char* file;
        int x, y;
    };
    // The two L's are one sheet drawn twice.
    static constexpr Letter LETTERS[] = {{"GrallG.Spr", 95, 80},
                                         {"GrallR.Spr", 125, 85},
                                         {"GrallA.Spr", 155, 90},
                                         {"GrallL.Spr", 182, 85},
                                         {"GrallL.Spr", 205, 80}};
    for (const Letter& letter : LETTERS) {
        loadSpriteSheet(letter.file, sheet);
        drawSheetFrame(sheet, letter.x, letter.y, visibleScreen(), 0);
    }
}

void buildTitlePicture(TitleSheets& sheets) {
    clearScreen();
    drawBackdropTiles(sheets.sheet);
    drawTitleLetters(sheets.sheet);
    loadSpriteSheet("BigShit.spr", sheets.bigShit);
    drawText(" 1)Player   2)Player   O)ptions", 35, 190, 8, 0, 25, 0, 0);
    captureScreen();
}

// Walks are paced only by the retrace wait of presentFrame, one step a presented frame.
void walkIn(const SpriteSheet& walker, int16_t speed, int16_t& x) {
    x = 1;
    while (x <= WALK_IN_LAST_X) {
        restoreBackground();
        drawSheetFrame(walker, x, WALK_Y, backBuffer, 0);
        x = static_cast<int16_t>(x + speed);
        presentFrame();
    }
}

// The name is drawn on the screen during the wait; the copy of presentFrame wipes it again.
void introduceCharacter(const SpriteSheet& walker, const CharacterEntry& character, int16_t x,
                        int16_t& k) {
    k = 0;
    for (int i = 0; i < STAND_FRAMES; ++i) {
        restoreBackground();
        drawText(fieldText(character.displayName), 105, 160, 8, 0, 155, 0, 0);
        k = nextAnimationFrame(k);
        drawSheetFrame(walker, x, WALK_Y, backBuffer, k);
        waitTicks(STAND_TICKS);
        presentFrame();
    }
}

// The last walker leaves the BigShit behind, its counter going on from the introduction's.
void walkOut(TitleSheets& sheets, int16_t speed, bool leavesBigShit, int16_t& x, int16_t& k) {
    while (x <= WALK_OUT_LAST_X) {
        restoreBackground();
        drawSheetFrame(sheets.sheet, x, WALK_Y, backBuffer, 0);
        x = static_cast<int16_t>(x + speed);
        if (leavesBigShit) stepBigShit(sheets.bigShit, k);
        presentFrame();
    }
    restoreBackground();
    presentFrame();
}

// After the last walker the BigShit animation runs on until a menu key comes.
std::string waitAtBigShit(const SpriteSheet& bigShit, int16_t& k) {
    std::string key;
    do {
        key = readKey();
        restoreBackground();
        stepBigShit(bigShit, k);
        presentFrame();
        waitTicks(BIGSHIT_TICKS);
    } while (!isMenuKey(key));
    return key;
}

// A key is read only at the start of each character's turn and in the wait after character 8;
// any other key read there is used up.
std::string playAttractSequence(TitleSheets& sheets) {
    int16_t k = 0;
    std::string key;
    for (int c = 1; c <= VISIBLE_CHARACTERS; ++c) {
        key = readKey();
        if (isMenuKey(key)) return key;
        const CharacterEntry& character = roster[c];
        loadSpriteSheet(sheetFileName(character.spriteName), sheets.sheet);
        int16_t x = 0;
        walkIn(sheets.sheet, character.walkSpeed, x);
        introduceCharacter(sheets.sheet, character, x, k);
        walkOut(sheets, character.walkSpeed, c == VISIBLE_CHARACTERS, x, k);
        if (c == VISIBLE_CHARACTERS) key = waitAtBigShit(sheets.bigShit, k);
        waitTicks(PAUSE_BETWEEN_CHARACTERS);
    }
    return key;
}

void startMode(const std::string& menuKey) {
    if (menuKey == "O") {
        showOptions();
        playSeries(1);
    } else if (menuKey == "2") {
        playSeries(2);
    } else {
        playSeries(1);
    }
}

}  // namespace

bool isMenuKey(std::string_view key) {
    return key == "1" || key == "2" || key == "O";
}

void stepBigShit(const SpriteSheet& bigShit, int16_t& k) {
    k = nextAnimationFrame(k);
    drawSheetFrame(bigShit, BIGSHIT_X, BIGSHIT_Y, backBuffer, k);
}

void playSeries(int16_t playerCount) {
    do {
        chooseWarriors(playerCount);
        runMatch(playerCount, showMatchResult);
    } while (playAgain != SERIES_OVER);
}

void titleScreen() {
    TitleSheets sheets;
    buildTitlePicture(sheets);
    const std::string menuKey = playAttractSequence(sheets);
    startMode(menuKey);
    endProgram();
}
