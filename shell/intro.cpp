/*
 * Plays two scenes that share one drawing cycle: a caption is captured as the background, then a
 * pass restores that background, draws the sprites into the back buffer and presents it. The first
 * scene loops until a key; the second walks a figure in, lets it stand and walks it out before it
 * looks at the keyboard. The walker's x and the animation counter k are handed from step to step,
 * so the order of the calls in playIntro matters.
 */
#include "shell/intro.h"

#include <array>
#include <string>

#include "graphics/frames.h"
#include "graphics/text.h"
#include "screens/screen_common.h"
#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/display.h"
#include "shell/title.h"

namespace {

constexpr int FACE_TICKS = 3;
constexpr int STAND_TICKS = 3;
constexpr int STAND_FRAMES = 20;
constexpr int WALK_Y = 120;
constexpr int WALK_STEP = 3;
constexpr int WALK_IN_LAST_X = 145;  // the walker stops at 148
constexpr int WALK_OUT_LAST_X = 289;
constexpr int TEXT_COLOUR = 225;

struct IntroSheets {
    std::array<SpriteSheet, 6> faces;  // faces 1..5
    int16_t faceFrameSize = 0;         // the last face's, used for all five
    SpriteSheet walker;
    SpriteSheet bigShit;
};

void loadFaces(IntroSheets& sheets) {
    static constexpr const char* FACE_FILES[] = {"BIGLUMP.SPR", "SNOUTER.SPR", "STINKO.SPR",
                                                 "GUMMYGOB.SPR", "GRUB.SPR"};
    for (int face = 1; face <= 5; ++face) {
        loadSpriteSheet(FACE_FILES[face - 1], sheets.faces[face]);
        // Overwritten on each pass, so drawFaces relies on the five sheets having frames of equal
        // size.
        sheets.faceFrameSize = sheets.faces[face].frameSize;
    }
}

void drawFaces(const IntroSheets& sheets, int16_t f) {
    struct Place {
        int face, x, y;
    };
    static constexpr Place PLACES[] = {
        {1, 70, 70}, {2, 202, 70}, {4, 136, 70}, {5, 100, 110}, {3, 173, 110}};
    for (const Place& place : PLACES) {
        drawSprite(place.x, place.y, sheets.faces[place.face], backBuffer,
                   f * sheets.faceFrameSize);
    }
}

// The faces run through their frames 0, 1, 2, 1, 0, 1, ... until a key, which is used up.
void showFacesUntilKey(const IntroSheets& sheets) {
    int16_t f = 0;
    int16_t step = 1;
    std::string key;
    do {
        restoreBackground();
        drawFaces(sheets, f);
        presentFrame();
        f = static_cast<int16_t>(f + step);
        // Both ends turn the step round and go straight to frame 1, so an end frame is not shown
        // twice: 2 + 1 gives 3, which becomes 1 going down; 0 - 1 gives -1, which becomes 1 going
        // up.
        if (f == 3 && step == 1) {
            f = 1;
            step = -1;
        } else if (f == -1 && step == -1) {
            f = 1;
            step = 1;
        }
        waitTicks(FACE_TICKS);
        key = pollKey();
    } while (key.empty());
}

void showCaption(std::string_view text, int x) {
    drawText(text, x, 100, 8, 0, TEXT_COLOUR, 0, 0);
    captureScreen();
}

// The walks are paced only by the retrace wait of presentFrame, 3 pixels a frame.
void walkIn(const IntroSheets& sheets, int16_t& x) {
    x = 1;
    // Draws at 1, 4, ... 145, which is 49 frames, and leaves x at 148, where stand draws the
    // figure and walkOut takes it up again.
    while (x <= WALK_IN_LAST_X) {
        restoreBackground();
        drawSheetFrame(sheets.walker, x, WALK_Y, backBuffer, 0);
        x = static_cast<int16_t>(x + WALK_STEP);
        presentFrame();
    }
}

void stand(const IntroSheets& sheets, int16_t& k) {
    k = 0;
    for (int i = 0; i < STAND_FRAMES; ++i) {
        restoreBackground();
        k = nextAnimationFrame(k);
        drawSheetFrame(sheets.walker, 148, WALK_Y, backBuffer, k);
        waitTicks(STAND_TICKS);
        presentFrame();
    }
}

void walkOut(const IntroSheets& sheets, int16_t& x, int16_t& k) {
    // Starts from walkIn's 148 and draws up to 289, 48 frames. On entry k is 2, what the 20 steps
    // of stand leave when counting 0, 1, 2 round.
    while (x <= WALK_OUT_LAST_X) {
        restoreBackground();
        drawSheetFrame(sheets.walker, x, WALK_Y, backBuffer, 0);
        x = static_cast<int16_t>(x + WALK_STEP);
        stepBigShit(sheets.bigShit, k);
        presentFrame();
    }
    // The walker's last picture at 289 is still on display; presenting the bare background takes
    // it off.
    restoreBackground();
    presentFrame();
}

void runBigShitUntilKey(const IntroSheets& sheets, int16_t& k) {
    std::string key;
    do {
        // The key is read before the drawing, so the pass that ends the loop still shows its
        // frame.
        key = readKey();
        restoreBackground();
        stepBigShit(sheets.bigShit, k);
        presentFrame();
        waitTicks(STAND_TICKS);
    } while (key.empty());
}

}  // namespace

void playIntro() {
    IntroSheets sheets;
    loadFaces(sheets);
    showCaption("B.L.O.B. CREW", 100);
    showFacesUntilKey(sheets);
    // Without this the faces and the first caption would be captured along with "PRESENTS" and
    // stay behind the whole second scene.
    clearScreen();
    showCaption("PRESENTS", 130);
    loadSpriteSheet("BIGSHIT.SPR", sheets.bigShit);
    loadSpriteSheet("MUDHOG.SPR", sheets.walker);
    int16_t x = 0;
    int16_t k = 0;
    walkIn(sheets, x);
    stand(sheets, k);
    walkOut(sheets, x, k);
    runBigShitUntilKey(sheets, k);
}
