// The SDL window as a backend: how often the window's events and the screen are looked at, and
// what the window's own commands do. The window draws (window_sdl.cpp), the keyboard types
// (keyboard_sdl.cpp).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/platform/backend.h"
#include "shell/platform/ending.h"
#include "shell/platform/files.h"
#include "shell/platform/keyboard_sdl.h"
#include "shell/platform/platform.h"
#include "shell/platform/png.h"
#include "shell/platform/state.h"
#include "shell/platform/window_sdl.h"

extern const Backend BACKEND_SDL;

namespace {

using SteadyClock = std::chrono::steady_clock;

// The game's polling loops ask for events and show the screen a thousand times a second; the
// window is asked for its events, and the screen compared with what it shows, at most this often,
// which keeps an idle game's share of a processor small (SDL's look at the X connection costs tens
// of microseconds) and delays a key by at most 16 ms, less than a third of a tick.
constexpr auto PUMP_INTERVAL = std::chrono::milliseconds(16);
constexpr auto SHOW_INTERVAL = std::chrono::milliseconds(10);
// A screen that stayed the same for this many looks is looked at less often, until it changes or a
// key comes: comparing it costs more than anything else an idle polling loop does.
constexpr int LOOKS_BEFORE_IDLE = 10;
constexpr auto IDLE_SHOW_INTERVAL = std::chrono::milliseconds(30);

struct SdlLooks {
    bool windowChanged = true;
    SteadyClock::time_point lastShowCheck{};
    SteadyClock::time_point lastPump{};
    SteadyClock::time_point lastNow{};
    int unchangedLooks = 0;
};

SdlLooks sdlLooks;

void showChanges(SteadyClock::time_point now) {
    sdlLooks.lastShowCheck = now;
    if (!presentSdlScreen(sdlLooks.windowChanged)) {
        ++sdlLooks.unchangedLooks;
        return;
    }
    sdlLooks.unchangedLooks = 0;
    sdlLooks.windowChanged = false;
}

void saveScreenshot() {
    std::filesystem::path written;
    std::string error;
    if (!writeNumberedScreenshot(dataFolder(), visibleScreen(), currentPalette(), written, error)) {
        std::fprintf(stderr, "grall: cannot write a screenshot in %s: %s\n", dataFolder().c_str(),
                     error.c_str());
    }
}

void keyDown(const SDL_KeyboardEvent& key) {
    switch (sdlKeyDown(key)) {
        case SdlKeyAction::Typed:
            sdlLooks.unchangedLooks = 0;  // the game answers keys on the screen
            break;
        case SdlKeyAction::ToggleFullScreen:
            toggleSdlFullScreen();
            sdlLooks.windowChanged = true;
            break;
        case SdlKeyAction::Screenshot:
            saveScreenshot();
            break;
        case SdlKeyAction::Nothing:
            break;
    }
}

void handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            platform.windowClosed = true;
            endProgram();
        case SDL_WINDOWEVENT:
            sdlLooks.windowChanged = true;
            break;
        case SDL_KEYDOWN:
            keyDown(event.key);
            break;
        case SDL_KEYUP:
            sdlKeyUp(event.key);
            break;
        case SDL_TEXTINPUT:
            if (sdlTextInput(event.text.text)) sdlLooks.unchangedLooks = 0;
            break;
        default:
            break;
    }
}

void openWindow(const PlatformConfig& config) {
    sdlLooks = SdlLooks{};
    resetSdlKeyboard();
    openSdlWindow(config.squarePixels);
    SDL_StartTextInput();
}

void closeWindow() {
    closeSdlWindow();
}

void pumpEvents() {
    auto now = SteadyClock::now();
    sdlLooks.lastNow = now;
    if (now - sdlLooks.lastPump < PUMP_INTERVAL) return;
    sdlLooks.lastPump = now;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    typeSdlRepeats(now);
    // A window made larger, uncovered or shown in full screen is drawn at once, even while the
    // game waits and nothing else looks at the screen.
    if (sdlLooks.windowChanged) showChanges(now);
}

// Called right after pumpEvents, whose reading of the clock it uses.
void showScreen() {
    auto interval =
        sdlLooks.unchangedLooks >= LOOKS_BEFORE_IDLE ? IDLE_SHOW_INTERVAL : SHOW_INTERVAL;
    if (!sdlLooks.windowChanged && sdlLooks.lastNow - sdlLooks.lastShowCheck < interval) return;
    showChanges(sdlLooks.lastNow);
}

void sleepShowing(ClockTime duration) {
    // A game waiting for the clock or the retrace shows what it has drawn, however soon the wait
    // follows the last look; the millisecond of an empty poll leaves that to the next look.
    if (duration > MILLISECOND) showChanges(SteadyClock::now());
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(duration * 1000000000 / CLOCK_UNITS_PER_SECOND));
}

}  // namespace

const Backend BACKEND_SDL = {
    .name = "sdl",
    .description = "a real window",
    .headless = false,
    .open = openWindow,
    .close = closeWindow,
    .pumpEvents = pumpEvents,
    .showScreen = showScreen,
    .sleep = sleepShowing,
    .idle = sleepThread,
    .setNote = setSdlWindowNote,
};
