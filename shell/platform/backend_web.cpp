// The browser page as a backend: the game runs in the page's own thread, so every wait hands the
// browser its turn (ASYNCIFY suspends the game in grall_yield and the page resumes it), and a run
// that never waits (the virtual clock) still does so every few milliseconds. The screen is drawn
// when the game yields, as the browser only paints between its tasks. The canvas draws
// (window_web.cpp), the keyboard types (keyboard_web.cpp).
#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/platform/backend.h"
#include "shell/platform/display.h"
#include "shell/platform/keyboard_web.h"
#include "shell/platform/platform.h"
#include "shell/platform/png.h"
#include "shell/platform/state.h"
#include "shell/platform/window_web.h"

extern const Backend BACKEND_WEB;

extern "C" {
// library_grall.js. Suspends the game for this many milliseconds (0: only the browser's turn);
// gives the milliseconds of that time the page was hidden, which the game never saw go by.
double grall_yield(double milliseconds, double tick);
// The screenshot written, to be downloaded under its own name.
void grall_download(const char* path);
// The clock's tick as the run ends.
void grall_last_tick(double tick);
// The line after the game's name in the page's title ("" for none).
void grall_note(const char* note);
}

namespace {

// A run that never sleeps still gives the browser its turn this often, so that the page draws,
// takes keys and stays responsive.
constexpr double BUSY_SLICE_MS = 12;
// The page's screenshots (F12, the button) before they are downloaded; the numbers go on for the
// page's life.
constexpr const char* SCREENSHOT_FOLDER = "/screenshots";

double lastYield = 0;

void yieldToPage(ClockTime duration) {
    presentWebScreen();
    const double hiddenMs =
        grall_yield(static_cast<double>(duration) * 1000.0 / CLOCK_UNITS_PER_SECOND,
                    static_cast<double>(platform.currentTick));
    // A hidden page is a machine asleep: its clock stood still, and the game goes on where it was
    // instead of racing through the time it missed.
    if (hiddenMs > 0) {
        platform.realStart += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(hiddenMs));
    }
    lastYield = emscripten_get_now();
}

void saveScreenshot() {
    std::error_code ec;
    std::filesystem::create_directories(SCREENSHOT_FOLDER, ec);
    std::filesystem::path written;
    std::string error;
    if (!writeNumberedScreenshot(SCREENSHOT_FOLDER, visibleScreen(), currentPalette(), written,
                                 error)) {
        std::fprintf(stderr, "grall: cannot write a screenshot in %s: %s\n", SCREENSHOT_FOLDER,
                     error.c_str());
        return;
    }
    grall_download(written.c_str());
}

void openPage(const PlatformConfig&) {
    resetWebScreen();
    openWebKeyboard();
    lastYield = emscripten_get_now();
}

void closePage() {
    closeWebKeyboard();
    presentWebScreen();
    grall_last_tick(static_cast<double>(platform.currentTick));
}

void pumpEvents() {
    if (pumpWebKeyboard() == WebCommand::Screenshot) saveScreenshot();
    if (emscripten_get_now() - lastYield >= BUSY_SLICE_MS) yieldToPage(0);
}

void showNothing() {}

void setNote(std::string_view note) {
    grall_note(std::string(note).c_str());
}

}  // namespace

const Backend BACKEND_WEB = {
    .name = "web",
    .description = "the page's canvas",
    .headless = false,
    .open = openPage,
    .close = closePage,
    .pumpEvents = pumpEvents,
    .showScreen = showNothing,
    .sleep = yieldToPage,
    .idle = yieldToPage,
    .setNote = setNote,
};
