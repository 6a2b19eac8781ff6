#pragma once
// A backend shows the visible screen and brings in the keys of a real device: the SDL window, or
// nothing at all. Each is a table of functions, defined in the files of its own folder
// (sdl/backend.cpp, sdl/window.cpp, sdl/keyboard.cpp; none/backend.cpp); the list a build
// offers to --video is in its host/backends_<build>.cpp.
//
// Called by the platform as it starts and stops (open, close), by the clock's hooks at every look
// and real wait (pumpEvents, showScreen, sleep, idle), by an online session for the title's note
// (setNote) and by a write the player asked for that failed and an online game's end
// (noteToPlayer).
#include <span>
#include <string>
#include <string_view>

#include "shell/platform/machine/clock.h"

struct PlatformConfig;

struct Backend {
    const char* name;         // as --video names it
    const char* description;  // for --help
    bool headless;            // nothing to look at: the virtual clock and a tick limit by default
    // Opens the window; failures end the program, having closed what was opened.
    void (*open)(const PlatformConfig& config);
    void (*close)();
    // Handles the events waiting now (window, keyboard, pads); typed keys go to typeRealKey, and
    // closing the window ends the program.
    void (*pumpEvents)();
    // Shows the visible screen through the current palette when either has changed.
    void (*showScreen)();
    // Waits at most this much real time; a window first shows what the game has drawn. A backend
    // that wakesOnEvents handles the window's events as they come and returns once some were
    // handled, so that a key is in the buffer the moment it comes.
    void (*sleep)(ClockTime duration);
    // The same with nothing to show: a wait that has shown the screen already, a screen that only
    // polls.
    void (*idle)(ClockTime duration);
    // A line shown after the game's name in the window's title, "" for none (an online session
    // waiting for the other side); never drawn in the game's own picture.
    void (*setNote)(std::string_view note);
    // A line for the player for a few seconds, in the title and on standard error, while the game
    // goes on: a write the player's play asked for failed (the settings, a screenshot), the other
    // player left an online game that then plays on alone. nullptr: such a failure ends the run.
    void (*noteToPlayer)(const std::string& message) = nullptr;
    // Its waits end as soon as the window's events come: a wait may then last until the next tick
    // (a screen that only polls waits for a key so), where another backend sleeps in short steps.
    bool wakesOnEvents = false;
    // Every wake-up costs (the page): a paced wait inside a tick that would show nothing new (the
    // retrace a frame waits for before it is presented, an empty poll's millisecond) sleeps with
    // the next wait, or before the next key read, instead of by itself (pacing.cpp). The clock's
    // times, the keys the game reads and the pictures it shows stay as they were.
    bool putsOffQuietWaits = false;
    // A game that ends with status 0 starts again from the intro, with its window kept, as typing
    // the program's name again at the DOS prompt would (unless --once, or a run that replays,
    // records or measures).
    bool startsAgain = false;
};

// Sleeps this much real time on the program's own thread (the desktop backends' idle).
void sleepThread(ClockTime duration);

// No window and no display: the visible screen is only memory. Every build has it.
extern const Backend BACKEND_NONE;

// The backends this build offers, its default first.
std::span<const Backend* const> availableBackends();

// The backend of that name, or nullptr.
inline const Backend* findBackend(std::string_view name) {
    for (const Backend* backend : availableBackends()) {
        if (name == backend->name) return backend;
    }
    return nullptr;
}
