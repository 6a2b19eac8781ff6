#include "screens/options.h"

#include <string>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "graphics/text.h"
#include "screens/screen_common.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/draw.h"
#include "shell/settings.h"

namespace {

constexpr int LABEL_COLOUR = 30;
constexpr int HIGHLIGHT_COLOUR = 155;
constexpr int FIRST_BOX_X = 81;  // frames "05"; each choice 32 pixels further right
constexpr int LAST_BOX_X = 209;  // frames "75"
constexpr int BOX_STEP = 32;
constexpr int16_t POINTS_CHOICES[6] = {0, 5, 10, 20, 50, 75};

void drawLabel(std::string_view text, int x, int y, int colour = LABEL_COLOUR) {
    drawText(text, x, y, 8, 0, colour, 0, 0);
}

void buildPicture(SpriteSheet& backdrop) {
    clearScreen();
    drawBackdropTiles(backdrop);
    drawLabel("Options", 130, 10, HIGHLIGHT_COLOUR);
    drawLabel("Number of points", 90, 20);
    drawLabel("05  10  20  50  75", 82, 32);
    captureScreen();
}

// The highlight moves without any frame pacing; presentFrame shows the captured picture, which
// holds no box, and so wipes the old one. The box is drawn again on every poll.
int16_t choosePoints() {
    int16_t choice = 1;  // whatever pointsToWin holds
    int x = FIRST_BOX_X;
    std::string key;
    do {
        key = readKey();
        if (key == KEY_LEFT_TEXT) {
            --choice;
            x -= BOX_STEP;
            presentFrame();
        } else if (key == KEY_RIGHT_TEXT) {
            ++choice;
            x += BOX_STEP;
            presentFrame();
        }
        if (choice == 0) choice = 5;
        if (choice == 6) choice = 1;
        if (x < FIRST_BOX_X) x = LAST_BOX_X;
        if (x > LAST_BOX_X) x = FIRST_BOX_X;
        drawBox(x, 30, x + 17, 40, HIGHLIGHT_COLOUR);
    } while (key != KEY_ENTER_TEXT);
    return choice;
}

// Polls until one of the answer letters comes, echoes it in upper case and returns it.
char askLetter(std::string_view answers, int echoY) {
    std::string key;
    do {
        key = readKey();
    } while (key.size() != 1 || answers.find(key[0]) == std::string_view::npos);
    drawLabel(key, 150, echoY);
    return key[0];
}

int16_t itemFrequencyFor(char answer) {
    switch (answer) {
        case 'N':
            return 1;  // a roll of 0..0 never comes up 40
        case 'R':
            return 150;
        case 'S':
            return 75;
        default:
            return 50;
    }
}

void waitForAnyKey() {
    while (readKey().empty()) {
    }
}

}  // namespace

void showOptions() {
    SpriteSheet backdrop;
    buildPicture(backdrop);
    const int16_t choice = choosePoints();
    captureScreen();  // the confirmed number stays framed
    settings.pointsToWin = POINTS_CHOICES[choice];

    drawLabel("(B)ar/(P)oints", 100, 50);
    settings.scoreDisplay = askLetter("BP", 60) == 'B' ? SCORE_AS_BARS : SCORE_AS_NUMBERS;

    drawLabel("Item Frequency", 100, 70);
    drawLabel("(N)ever  (R)arely  (S)ometimes  (O)ften", 5, 80);
    settings.itemFrequency = itemFrequencyFor(askLetter("NRSO", 90));

    drawLabel("Specials (O)n/O(f)f", 85, 100);
    settings.specialsOn = askLetter("OF", 110) == 'O' ? SPECIALS_ON : SPECIALS_OFF;

    settings.reservedSetting = 0;
    writeSettings();
    waitForAnyKey();
}
