#pragma once
// Gamepads as the PC's keyboard: each button of a pad types the key a player of the game would
// press, so that nothing in the game changes and a recorded pad game replays from its keys. Free
// of SDL: the SDL backend brings the pads' buttons (sdl/gamepad.cpp), this file says what they
// type.
//
// The keys depend on what the game is doing: one-player games use the cursor keys, Enter and
// Space, two-player games give player 1 W, A, S, D, Q and E, and the options screen asks for
// letters. The platform cannot ask the game, and the game's code stays as it is, so the pads
// follow the keys the game reads (pollKey), which tell it exactly: the intro reads two keys, then
// the title reads keys until one of its menu keys, "1", "2" or "O"; "O" leads through the options'
// four questions, each answered by its own keys and then any key, into one-player games; and a
// run of the program plays that one series.
//
// Called by the SDL backend's pads (sdl/gamepad.cpp) for each button, and by the keyboard's hooks
// as the game reads a key (what the game is doing).
#include <cstdint>
#include <optional>

#include "shell/platform/machine/keyboard.h"

// A pad's buttons by their place, as SDL names a game controller's (the Xbox layout: A below, B
// right, X left, Y above). Up to Right are the D-pad's, and the left stick's beyond its dead zone.
// The shoulders type nothing of their own: a key map (controls.ini) may give them another's place.
enum class PadButton {
    A,
    B,
    X,
    Y,
    Back,
    Start,
    Up,
    Down,
    Left,
    Right,
    LeftShoulder,
    RightShoulder
};

// What the game is doing, as far as the pads need to know.
enum class PadScreen {
    Title,            // the intro and the title, before a game is chosen
    OptionsPoints,    // Left, Right, then Enter
    OptionsScore,     // "B" or "P"
    OptionsItems,     // "N", "R", "S" or "O"
    OptionsSpecials,  // "O" or "F"
    OptionsLastKey,   // any key
    OnePlayer,
    TwoPlayer,
};

struct PadScreenWatch {
    int keysRead = 0;
    PadScreen screen = PadScreen::Title;
};

// The game read this key (pollKey returned it).
void watchKeyRead(PadScreenWatch& watch, TypedKey key);

// What a press does: types a key, pauses the game, or nothing.
struct PadPress {
    enum Kind { Nothing, Type, Pause } kind = Nothing;
    TypedKey key{};
    bool operator==(const PadPress&) const = default;
};

// The press of a button on the pad of player `slot` (1 or 2) on that screen; `padsJoined` is how
// many pads have joined (Start on the title starts a game for that many players). Back types
// nothing here: padBackButton says when it types Esc.
PadPress padPress(PadScreen screen, int slot, PadButton button, int padsJoined);

// Back types Esc on every screen, but only once held for a second, or with Start (either held
// as the other comes), so that a slip of the thumb does not end a series. A pad's Back and Start
// as they go down and up, times in milliseconds of any steady clock.
constexpr int64_t BACK_HELD_MS = 1000;
struct PadBack {
    std::optional<int64_t> backSince;  // Back is down, since then
    bool startDown = false;
    bool escTyped = false;  // for this press of Back
};
// A button went down or up (other buttons change nothing): true when Esc is to be typed now.
// Start that comes while Back is down is Esc only: it does not pause or start a game as well.
bool padBackButton(PadBack& back, PadButton button, bool down, int64_t nowMs);
// Time went by: true when Back has now been held long enough, once a press.
bool padBackHeld(PadBack& back, int64_t nowMs);
// When a held Back types Esc, if it is down and has not yet.
std::optional<int64_t> padBackDue(const PadBack& back);

// The left stick's direction: the axis that leans furthest, once it leans past the dead zone (a
// third of the way); none when it stands near the middle. A direction held stays while its axis
// leans past half the dead zone and the other leans no further than it by a quarter, so that a
// stick held on a diagonal or trembling at the edge does not type a key at every move. Axes run
// from -32768 to 32767, y downward.
constexpr int STICK_DEAD_ZONE = 11000;
std::optional<PadButton> stickDirection(int x, int y, std::optional<PadButton> held);
