// The browser page as a backend: the game runs in the page's own thread, so every wait hands the
// browser its turn (ASYNCIFY suspends the game in grall_yield and the page resumes it), and a run
// that never waits (the virtual clock) still does so every few milliseconds. A wait lasts until
// its retrace or tick, or the next repeat of a held key, unless the page wakes the game early for
// a key, a button or a tap, as a window's wait ends with its events. The screen is drawn when the
// game yields, as the browser only paints between its tasks. The canvas draws (web/window.cpp),
// the keyboard (web/keyboard.cpp) and the pads (web/gamepad.cpp) type.
#include "shell/platform/host/backend.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/platform/host/pacing.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/png.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/online/online.h"
#include "shell/platform/web/gamepad.h"
#include "shell/platform/web/keyboard.h"
#include "shell/platform/web/window.h"

extern const Backend BACKEND_WEB;

extern "C" {
// library_grall.js. Suspends the game for this many milliseconds (0: only the browser's turn),
// the picture handed over meanwhile shown no sooner than showAfter milliseconds from now; gives
// the milliseconds of that time the page was hidden, which the game never saw go by.
double grall_yield(double milliseconds, double tick, double showAfter);
// The screenshot written, to be downloaded under its own name.
void grall_download(const char* path);
// The clock's tick as the run ends.
void grall_last_tick(double tick);
// The line after the game's name in the page's title ("" for none).
void grall_note(const char* note);
// The game paused (1) or went on (0).
void grall_paused(int paused);
}

namespace {

// A run that never sleeps still gives the browser its turn this often, so that the page draws,
// takes keys and stays responsive.
constexpr double BUSY_SLICE_MS = 12;
// The page's screenshots (F12, the button) before they are downloaded; the numbers go on for the
// page's life.
constexpr const char* SCREENSHOT_FOLDER = "/screenshots";

double lastYield = 0;

// A held key or button repeats at its time: a wait ends then at the latest.
ClockTime untilNextRepeat(ClockTime duration) {
    const TypematicTime now = TypematicTime::clock::now();
    for (auto next : {nextWebKeyboardRepeat(), nextWebPadRepeat()}) {
        if (!next) continue;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - now).count();
        const ClockTime left = ns <= 0 ? 0 : ns * (CLOCK_UNITS_PER_SECOND / 1000) / 1000000;
        duration = std::min(duration, left);
    }
    return duration;
}

// The picture presented after a wait put off shows at that wait's time, as it would have.
double showAfterMs() {
    const auto notBefore = std::exchange(platform.showNotBefore, std::nullopt);
    if (!notBefore) return 0;
    const auto left = *notBefore - std::chrono::steady_clock::now();
    return std::max(0.0, std::chrono::duration<double, std::milli>(left).count());
}

void yieldToPage(ClockTime duration) {
    duration = untilNextRepeat(duration);
    presentWebScreen();
    const double hiddenMs =
        grall_yield(static_cast<double>(duration) * 1000.0 / CLOCK_UNITS_PER_SECOND,
                    static_cast<double>(platform.currentTick), showAfterMs());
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

// ---- the pause --------------------------------------------------------------------------------

// How long a pause sleeps between its looks when nothing wakes it: the page wakes it at every key,
// button and tap.
constexpr double PAUSE_LOOK_MS = 1000;

// The whole PC stands still, as the window's pause: the clock and the retrace (the game cannot
// tell), and the held keys' repeats. Screenshots are still taken; any game key, pad button or tap
// goes on, and types nothing itself.
void pausePage() {
    // Both sides of an online game play on one clock: neither may stop it alone.
    if (onlineSessionOpen()) return;
    pauseClock();
    grall_paused(1);
    for (;;) {
        presentWebScreen();
        // The time a hidden page is away is inside the pause already.
        grall_yield(PAUSE_LOOK_MS, static_cast<double>(platform.currentTick), 0);
        bool screenshot = false;
        const bool keys = pumpWebKeyboardPaused(screenshot);
        const bool pads = pumpWebPadsPaused();
        if (screenshot) saveScreenshot();
        if (keys || pads) break;
    }
    const auto stood = resumeClock();
    delayWebKeyboardRepeat(stood);
    delayWebPadRepeats(stood);
    grall_paused(0);
    lastYield = emscripten_get_now();
}

// ---- the table --------------------------------------------------------------------------------

void openPage(const PlatformConfig&) {
    resetWebScreen();
    openWebKeyboard();
    openWebPads();
    lastYield = emscripten_get_now();
}

void closePage() {
    closeWebKeyboard();
    closeWebPads();
    presentWebScreen();
    grall_last_tick(static_cast<double>(platform.currentTick));
}

void pumpEvents() {
    const WebCommand command = pumpWebKeyboard();
    const WebPadAction pads = pumpWebPads();
    if (command == WebCommand::Screenshot) saveScreenshot();
    if (command == WebCommand::Pause || pads == WebPadAction::Pause) pausePage();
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
    .wakesOnEvents = true,
    .putsOffQuietWaits = true,
};
