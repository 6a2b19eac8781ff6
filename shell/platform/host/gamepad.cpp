/*
 * Turns pad buttons and stick positions into key presses with functions that keep no state of
 * their own: what must last between calls sits in structs the caller owns. watchKeyRead moves a
 * PadScreenWatch on from the keys read, and padPress takes its screen and picks the key table for
 * that screen and slot. The watch has to see each key once and in order, or the pads type for the
 * wrong screen. PadBack is shared by padBackButton, which starts and clears a hold, and
 * padBackHeld, which ends it. The stick's memory is the held direction the caller passes back in.
 */
#include "shell/platform/host/gamepad.h"

#include <cctype>
#include <cstdlib>

namespace {

// The intro reads a key to leave its faces and one to leave its walker.
constexpr int INTRO_KEYS = 2;

TypedKey character(char c) {
    return TypedKey{static_cast<uint8_t>(c), 0};
}

// Callers pass only directions: the default stands for Right, so another button would come out as
// Right too.
TypedKey cursorKey(PadButton button) {
    switch (button) {
        case PadButton::Up:
            return extendedKey('H');
        case PadButton::Down:
            return extendedKey('P');
        case PadButton::Left:
            return extendedKey('K');
        default:
            return extendedKey('M');
    }
}

bool isDirection(PadButton button) {
    return button == PadButton::Up || button == PadButton::Down || button == PadButton::Left ||
           button == PadButton::Right;
}

PadPress typing(TypedKey key) {
    return PadPress{PadPress::Type, key};
}

PadPress typing(char c) {
    return typing(character(c));
}

// The options' letter questions: A, B, X and Y give the choices in the order the screen writes
// them.
PadPress choice(PadButton button, const char* letters) {
    // 4 marks a button with no choice and lies past the longest list, "NRSO"; a fifth letter would
    // be typed by such buttons.
    const int index = button == PadButton::A   ? 0
                      : button == PadButton::B ? 1
                      : button == PadButton::X ? 2
                      : button == PadButton::Y ? 3
                                               : 4;
    // Walks to the terminator instead of indexing, as the list may be shorter than the index: with
    // "BP", B types 'p' and X (2) finds nothing.
    for (int i = 0; letters[i]; ++i) {
        if (i == index) return typing(static_cast<char>(std::tolower(letters[i])));
    }
    return {};
}

PadPress onTheTitle(PadButton button, int padsJoined) {
    switch (button) {
        case PadButton::A:
            return typing('1');
        case PadButton::X:
            return typing('2');
        case PadButton::Y:
            return typing('o');
        case PadButton::Start:
            return typing(padsJoined >= 2 ? '2' : '1');
        default:
            return {};
    }
}

PadPress inTheOptions(PadScreen screen, PadButton button) {
    switch (screen) {
        case PadScreen::OptionsPoints:
            if (button == PadButton::Left || button == PadButton::Right) {
                return typing(cursorKey(button));
            }
            return button == PadButton::A ? typing(TypedKey{KEY_ENTER, 0}) : PadPress{};
        case PadScreen::OptionsScore:
            return choice(button, "BP");
        case PadScreen::OptionsItems:
            return choice(button, "NRSO");
        case PadScreen::OptionsSpecials:
            return choice(button, "OF");
        default:
            // Any key goes on; the directions stay for walking.
            return isDirection(button) ? PadPress{} : typing(TypedKey{KEY_ENTER, 0});
    }
}

// The keys of the player who walks with the cursor keys: player 1 alone, or player 2 of two.
PadPress cursorPlayer(PadButton button) {
    if (isDirection(button)) return typing(cursorKey(button));
    switch (button) {
        case PadButton::A:
            return typing(TypedKey{KEY_ENTER, 0});
        case PadButton::B:
            return typing(' ');
        default:
            return {};
    }
}

// Player 1 of two: W, A, S, D, Q and E.
PadPress letterPlayer(PadButton button) {
    switch (button) {
        case PadButton::Up:
            return typing('w');
        case PadButton::Left:
            return typing('a');
        case PadButton::Down:
            return typing('s');
        case PadButton::Right:
            return typing('d');
        case PadButton::A:
            return typing('q');
        case PadButton::B:
            return typing('e');
        default:
            return {};
    }
}

}  // namespace

void watchKeyRead(PadScreenWatch& watch, TypedKey key) {
    // Counts this key too: a '1' read second still belongs to the intro, read third it starts the
    // one-player game.
    const int read = ++watch.keysRead;
    // The pads type letters in lower case; upper-casing here lets either case match.
    const char c = static_cast<char>(std::toupper(key.character));
    switch (watch.screen) {
        case PadScreen::Title:
            if (read <= INTRO_KEYS) return;
            if (c == '1') watch.screen = PadScreen::OnePlayer;
            if (c == '2') watch.screen = PadScreen::TwoPlayer;
            if (c == 'O') watch.screen = PadScreen::OptionsPoints;
            return;
        case PadScreen::OptionsPoints:
            if (c == KEY_ENTER) watch.screen = PadScreen::OptionsScore;
            return;
        case PadScreen::OptionsScore:
            if (c == 'B' || c == 'P') watch.screen = PadScreen::OptionsItems;
            return;
        case PadScreen::OptionsItems:
            if (c == 'N' || c == 'R' || c == 'S' || c == 'O')
                watch.screen = PadScreen::OptionsSpecials;
            return;
        case PadScreen::OptionsSpecials:
            if (c == 'O' || c == 'F') watch.screen = PadScreen::OptionsLastKey;
            return;
        case PadScreen::OptionsLastKey:
            watch.screen = PadScreen::OnePlayer;
            return;
        // Both are final: no key leads back to the title, so another series needs a fresh watch.
        case PadScreen::OnePlayer:
        case PadScreen::TwoPlayer:
            return;
    }
}

// The order of the tests matters. Back and the shoulders go first, or they would count as "any
// key" on the last options screen. The title comes before Start's pause, since there Start types a
// digit. Pause comes before the slot is looked at, so either pad can pause, even in a one-player
// game.
PadPress padPress(PadScreen screen, int slot, PadButton button, int padsJoined) {
    if (button == PadButton::Back || button == PadButton::LeftShoulder ||
        button == PadButton::RightShoulder) {
        return {};
    }
    if (screen == PadScreen::Title) return onTheTitle(button, padsJoined);
    if (screen != PadScreen::OnePlayer && screen != PadScreen::TwoPlayer) {
        // Player 1 answers the options; a second pad waits for the game.
        return slot == 1 ? inTheOptions(screen, button) : PadPress{};
    }
    if (button == PadButton::Start) return PadPress{PadPress::Pause, {}};
    if (screen == PadScreen::OnePlayer) return slot == 1 ? cursorPlayer(button) : PadPress{};
    // Play again: Y yes, X no, from either pad.
    if (button == PadButton::Y) return typing('y');
    if (button == PadButton::X) return typing('n');
    return slot == 1 ? letterPlayer(button) : cursorPlayer(button);
}

bool padBackButton(PadBack& back, PadButton button, bool down, int64_t nowMs) {
    if (button == PadButton::Start) {
        // Noted even while Back is up, so that a Back pressed later finds Start already held.
        back.startDown = down;
        if (!down || !back.backSince || back.escTyped) return false;
        back.escTyped = true;
        return true;
    }
    if (button != PadButton::Back) return false;
    if (!down) {
        back.backSince.reset();
        back.escTyped = false;
        return false;
    }
    // A repeated down must not restart the hold's time.
    if (back.backSince) return false;  // down already
    back.backSince = nowMs;
    // With Start held, Esc is typed at once; marking it here keeps padBackHeld from typing a
    // second one.
    back.escTyped = back.startDown;
    return back.startDown;
}

// Needs the same clock as padBackButton: Back down at 5000 gives false at 5999, true at 6000, then
// false until Back is released and pressed again.
bool padBackHeld(PadBack& back, int64_t nowMs) {
    const auto due = padBackDue(back);
    if (!due || nowMs < *due) return false;
    back.escTyped = true;
    return true;
}

std::optional<int64_t> padBackDue(const PadBack& back) {
    if (!back.backSince || back.escTyped) return std::nullopt;
    return *back.backSince + BACK_HELD_MS;
}

std::optional<PadButton> stickDirection(int x, int y, std::optional<PadButton> held) {
    const int across = std::abs(x), down = std::abs(y);
    if (held) {
        // Signed towards the held direction: a stick thrown to the opposite side gives a negative
        // value, fails the test below and is judged afresh.
        const int along = *held == PadButton::Left    ? -x
                          : *held == PadButton::Right ? x
                          : *held == PadButton::Up    ? -y
                                                      : y;
        const int other = *held == PadButton::Left || *held == PadButton::Right ? down : across;
        // Held Right at x 12000, y -15000 stays Right, as 12000 + 3000 just covers 15000; at y
        // -15001 it falls through and becomes Up.
        if (along > STICK_DEAD_ZONE / 2 && other <= along + along / 4) return held;
    }
    if (across <= STICK_DEAD_ZONE && down <= STICK_DEAD_ZONE) return std::nullopt;
    // An exact diagonal goes to the horizontal axis: 20000, 20000 with nothing held is Right.
    if (across >= down) return x < 0 ? PadButton::Left : PadButton::Right;
    return y < 0 ? PadButton::Up : PadButton::Down;
}
