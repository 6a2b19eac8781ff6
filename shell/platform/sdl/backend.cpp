// The SDL window as a backend: when the window's events and the screen are looked at, waiting on
// the window's events, the pause, the notes in the window's title, and what the window's own
// commands do. The window draws (sdl/window.cpp), the keyboard (sdl/keyboard.cpp) and the pads
// (sdl/gamepad.cpp) type.
#include <SDL.h>
#include <poll.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform/host/backend.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/pacing.h"
#include "shell/platform/host/placement.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/png.h"
#include "shell/platform/host/state.h"
#include "shell/platform/online/online.h"
#include "shell/platform/sdl/gamepad.h"
#include "shell/platform/sdl/keyboard.h"
#include "shell/platform/sdl/window.h"
#include "shell/platform/sdl/xlib.h"

extern const Backend BACKEND_SDL;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* TITLE = "Grall";
// SDL is pumped this often even when nothing seems to wait, for what only its pump notices: a pad
// plugged in, the window of a display without a socket to wait on.
constexpr auto HOUSEKEEPING_INTERVAL = std::chrono::milliseconds(50);
// How long a note stays in the window's title.
constexpr auto NOTE_SHOWN_FOR = std::chrono::seconds(10);
// How long the title says where a screenshot went.
constexpr auto SCREENSHOT_NOTE_SHOWN_FOR = std::chrono::seconds(4);

struct SdlBackend {
    bool windowChanged = true;  // the whole picture is drawn at the next look
    bool pauseOnFocusLoss = false;
    WindowPlacement placementRead;
    SteadyClock::time_point lastPump{};
    ClockTime lastPumpClock = -MILLISECOND;
    std::string note;  // of a save that failed, for a while
    SteadyClock::time_point noteUntil{};
    std::string onlineNote;  // of an online session, for as long as it says
    bool paused = false;
    // GRALL_TIMING_LOG: when each key came and each picture was shown, for the benchmark report.
    FILE* timingLog = nullptr;
};

SdlBackend sdl;

// ---- notes and the title ----------------------------------------------------------------------

// "Grall", or "Grall - " and the note of the moment: the pause, a failed save, an online
// session's.
void showTitle() {
    std::string title = TITLE;
    const std::string note = sdl.paused          ? std::string("paused")
                             : !sdl.note.empty() ? sdl.note
                                                 : sdl.onlineNote;
    if (!note.empty()) title += " - " + note;
    setSdlWindowTitle(title);
}

void setOnlineNote(std::string_view note) {
    sdl.onlineNote = note;
    showTitle();
}

void noteFor(const std::string& message, SteadyClock::duration shownFor) {
    std::fprintf(stderr, "grall: %s\n", oneLine(message).c_str());
    sdl.note = oneLine(message);
    sdl.noteUntil = SteadyClock::now() + shownFor;
    showTitle();
}

void noteToPlayer(const std::string& message) {
    noteFor(message, NOTE_SHOWN_FOR);
}

void expireNote(SteadyClock::time_point now) {
    if (sdl.note.empty() || now < sdl.noteUntil) return;
    sdl.note.clear();
    showTitle();
}

// ---- the timing log ---------------------------------------------------------------------------

long long nanoseconds(SteadyClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void logTiming(const char* what, long long first, long long second = -1) {
    if (!sdl.timingLog) return;
    if (second < 0) {
        std::fprintf(sdl.timingLog, "%s %lld\n", what, first);
    } else {
        std::fprintf(sdl.timingLog, "%s %lld %lld\n", what, first, second);
    }
    std::fflush(sdl.timingLog);
}

// ---- the screen -------------------------------------------------------------------------------

void look() {
    if (!xConnectionFault().empty()) return;
    const bool whole = sdl.windowChanged;
    if (!presentSdlScreen(whole)) return;
    sdl.windowChanged = false;
    // A frame comes with the latest retrace (presentFrame copies it then); a picture drawn whole
    // for the window's sake has no retrace of its own and is not logged.
    if (sdl.timingLog && !whole) {
        const ClockTime retrace = clockNow() / REFRESH_PERIOD * REFRESH_PERIOD;
        logTiming("shown", nanoseconds(realTimeAt(retrace)), nanoseconds(SteadyClock::now()));
    }
}

void saveScreenshot() {
    std::filesystem::path written;
    std::string error;
    if (!writeNumberedScreenshot(dataFolder(), visibleScreen(), currentPalette(), written, error)) {
        noteToPlayer("cannot write a screenshot in " + shownPath(dataFolder()) + ": " + error);
        return;
    }
    noteFor("screenshot saved: " + shownPath(written), SCREENSHOT_NOTE_SHOWN_FOR);
}

// Closing the window, and Ctrl+Q, a key the game never reads: the program ends however the game
// stands, with status 0, and does not start again.
[[noreturn]] void quit() {
    platform.windowClosed = true;
    endProgram();
}

// ---- events -----------------------------------------------------------------------------------

void checkConnection() {
    const std::string fault = xConnectionFault();
    if (!fault.empty()) failProgram(fault);
}

void pauseGame(bool byFocus);

void windowEvent(const SDL_WindowEvent& event) {
    sdl.windowChanged = true;
    followSdlWindowPlacement();
    if (event.event == SDL_WINDOWEVENT_FOCUS_LOST && sdl.pauseOnFocusLoss) pauseGame(true);
}

void keyDown(const SDL_KeyboardEvent& key) {
    switch (sdlKeyDown(key)) {
        case SdlKeyAction::Typed:
            logTiming("key", nanoseconds(SteadyClock::now()));
            break;
        case SdlKeyAction::ToggleFullScreen:
            toggleSdlFullScreen();
            sdl.windowChanged = true;
            break;
        case SdlKeyAction::Screenshot:
            saveScreenshot();
            break;
        case SdlKeyAction::Pause:
            pauseGame(false);
            break;
        case SdlKeyAction::Quit:
            quit();
        case SdlKeyAction::Nothing:
            break;
    }
}

void handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            quit();
        case SDL_WINDOWEVENT:
            windowEvent(event.window);
            break;
        case SDL_KEYDOWN:
            keyDown(event.key);
            break;
        case SDL_KEYUP:
            sdlKeyUp(event.key);
            break;
        case SDL_TEXTINPUT:
            if (sdlTextInput(event.text.text)) logTiming("key", nanoseconds(SteadyClock::now()));
            break;
        case SDL_SYSWMEVENT:
            noteXEvent(*event.syswm.msg);
            break;
        default:
            if (handleSdlPadEvent(event) == SdlPadAction::Pause) pauseGame(false);
            break;
    }
}

// The X connection's socket and the pads' device files, to be waited on; reused, so that the
// looks at every poll allocate nothing.
std::vector<pollfd>& wakers(int socket) {
    static std::vector<pollfd> polled;
    polled.clear();
    if (socket >= 0) polled.push_back(pollfd{socket, POLLIN, 0});
    for (int file : sdlPadWakers().files) polled.push_back(pollfd{file, POLLIN, 0});
    return polled;
}

// Something for SDL to take: events of the X connection, a pad's, or the time for a look at
// what only SDL's pump can see.
bool eventsMayWait(SteadyClock::time_point now) {
    if (now - sdl.lastPump >= HOUSEKEEPING_INTERVAL) return true;
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || xEventsQueued()) return true;
    const bool padsWithoutWakers = sdlPadsOpen() && !sdlPadWakers().everyPad;
    const int socket = xConnectionSocket();
    // Without something to wait on, SDL looks every millisecond: of the clock, which a virtual
    // run moves fast, or of the real time, which a paced wait spends with the clock standing.
    if ((socket < 0 || padsWithoutWakers) && (clockNow() - sdl.lastPumpClock >= MILLISECOND ||
                                              now - sdl.lastPump >= std::chrono::milliseconds(1))) {
        return true;
    }
    std::vector<pollfd>& polled = wakers(socket);
    return !polled.empty() && poll(polled.data(), polled.size(), 0) > 0;
}

void typeRepeats(SteadyClock::time_point now) {
    typeSdlRepeats(now);
    typeSdlPadRepeats(now);
}

void pumpEvents() {
    const auto now = SteadyClock::now();
    if (eventsMayWait(now)) {
        sdl.lastPump = now;
        sdl.lastPumpClock = clockNow();
        drainSdlPadWakers();
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle(event);
    }
    checkConnection();
    typeRepeats(now);
    expireNote(now);
    // A window made larger, uncovered or shown in full screen is drawn at once, even while the
    // game waits and nothing else looks at the screen.
    if (sdl.windowChanged) look();
}

// Blocks until the X connection or a pad has something, or until `until`.
void blockUntil(SteadyClock::time_point until) {
    const int socket = xConnectionSocket();
    if (socket < 0) {
        // No socket to wait on (Wayland, a console): SDL waits, a millisecond at a time.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
        if (left.count() > 0 && SDL_WaitEventTimeout(nullptr, static_cast<int>(left.count()))) {
            return;
        }
        std::this_thread::sleep_until(until);
        return;
    }
    std::vector<pollfd>& polled = wakers(socket);
    const auto left = std::max(until - SteadyClock::now(), SteadyClock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000),
                           static_cast<long>(ns % 1000000000)};
    ppoll(polled.data(), polled.size(), &timeout, nullptr);
}

void waitForEvents(ClockTime longest) {
    const auto start = SteadyClock::now();
    auto until = start + std::chrono::nanoseconds(longest * 1000000000 / CLOCK_UNITS_PER_SECOND);
    // A held key's or pad's repeat is typed when it is due; pads without a device file to wait on
    // are looked at every millisecond.
    for (auto repeat : {nextSdlRepeat(), nextSdlPadRepeat()}) {
        if (repeat && *repeat < until) until = std::max(*repeat, start);
    }
    if (sdlPadsOpen() && !sdlPadWakers().everyPad) {
        until = std::min(until, start + std::chrono::milliseconds(1));
    }
    until = std::min(until, sdl.lastPump + HOUSEKEEPING_INTERVAL);
    if (!eventsMayWait(start)) blockUntil(until);
    pumpEvents();
}

// ---- the pause --------------------------------------------------------------------------------

// The whole PC stands still: the clock and the retrace (the game cannot tell), and the held keys'
// repeats. Only the window lives: it is drawn when it changes, goes to full screen and back, takes
// screenshots and can be closed. Any key (the Pause key too) or pad button goes on, as on the PC;
// a pause of the lost focus ends when the focus comes back.
// A key pressed during a pause: the window's own commands work, a modifier alone waits for its
// key, any other key goes on; true when it goes on.
bool pausedKeyDown(const SDL_KeyboardEvent& key) {
    const SDL_Keycode code = key.keysym.sym;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    if (code == SDLK_F11 || (alt && (code == SDLK_RETURN || code == SDLK_KP_ENTER))) {
        toggleSdlFullScreen();
        sdl.windowChanged = true;
        return false;
    }
    if (code == SDLK_F12) {
        saveScreenshot();
        return false;
    }
    if ((key.keysym.mod & KMOD_CTRL) != 0 && !alt && code == SDLK_q) quit();
    switch (code) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
            return false;
        default:
            dropSdlKeyText(key);
            return true;
    }
}

void pauseGame(bool byFocus) {
    // Both sides of an online game play on one clock: neither may stop it alone.
    if (onlineSessionOpen()) return;
    pauseClock();
    sdl.paused = true;
    showTitle();
    setSdlWindowBanner("paused");
    sdl.windowChanged = true;
    look();
    bool paused = true;
    while (paused) {
        blockUntil(SteadyClock::now() + HOUSEKEEPING_INTERVAL);
        drainSdlPadWakers();
        SDL_Event event;
        while (paused && SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    quit();
                case SDL_WINDOWEVENT:
                    sdl.windowChanged = true;
                    followSdlWindowPlacement();
                    if (byFocus && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                        paused = false;
                    }
                    break;
                case SDL_KEYDOWN:
                    if (!event.key.repeat) paused = !pausedKeyDown(event.key);
                    break;
                case SDL_KEYUP:
                    sdlKeyUp(event.key);
                    break;
                case SDL_SYSWMEVENT:
                    noteXEvent(*event.syswm.msg);
                    break;
                case SDL_CONTROLLERBUTTONDOWN:
                    paused = false;
                    break;
                default:
                    handleSdlPadEvent(event);  // pads plugged in and out, buttons let go
                    break;
            }
        }
        checkConnection();
        if (sdl.windowChanged) look();
    }
    const auto stood = resumeClock();
    delaySdlRepeats(stood);
    delaySdlPadRepeats(stood);
    sdl.paused = false;
    showTitle();
    setSdlWindowBanner("");
    sdl.windowChanged = true;
    look();
}

// ---- the table --------------------------------------------------------------------------------

void openWindow(const PlatformConfig& config) {
    sdl = SdlBackend{};
#if defined(__linux__)
    // A wait for the retrace ends when it is due, not up to the 50 microseconds later by which
    // Linux may gather wake-ups by default.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    sdl.pauseOnFocusLoss = config.pauseOnFocusLoss;
    resetSdlKeyboard();
    sdl.placementRead = readPlacement();
    openSdlWindow(config.squarePixels, sdl.placementRead, config.icon);
    openSdlPads();
    SDL_StartTextInput();
    if (const char* log = std::getenv("GRALL_TIMING_LOG"); log && *log) {
        sdl.timingLog = std::fopen(log, "w");
    }
}

void closeWindow() {
    const bool windowGone = !xConnectionFault().empty();
    const WindowPlacement placement = sdlWindowPlacement();
    if (windowGone) ignoreXErrors();
    closeSdlPads();
    closeSdlWindow();
    if (placement.known && placement != sdl.placementRead) savePlacement(placement);
    if (sdl.timingLog) std::fclose(sdl.timingLog);
    sdl = SdlBackend{};
}

void showScreen() {
    look();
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
    .sleep = waitForEvents,
    .idle = waitForEvents,
    .setNote = setOnlineNote,
    .noteToPlayer = noteToPlayer,
    .wakesOnEvents = true,
    .startsAgain = true,
};
