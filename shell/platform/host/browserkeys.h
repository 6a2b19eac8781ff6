#pragma once
// The keys of a web page as the PC's keyboard buffer holds them. A key event of the browser names
// its key by the layout's meaning (KeyboardEvent.key: "q", "Q", "ArrowUp", "Enter"); this maps
// that name to the typed key, or to none for keys the game never sees.
//
// Called by the web backend's keyboard (web/keyboard.cpp) for each key event of the page.
#include <optional>
#include <string_view>

#include "shell/platform/machine/keyboard.h"

struct BrowserKeyEvent {
    std::string_view key;  // KeyboardEvent.key
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    std::string_view code = {};  // KeyboardEvent.code, the key's place: "KeyW", "Digit2"
    bool shift = false;
};

// Enter, Esc, Tab, Backspace, the cursor keys (the keypad's too, which the browser names as cursor
// keys while Num Lock is off) and the printable ASCII characters with their case. Ctrl, Alt and
// Meta combinations stay the browser's and the system's, except Ctrl+Alt, which is how some
// systems report AltGr, whose characters are typed.
std::optional<TypedKey> browserKey(const BrowserKeyEvent& event);

// The key's place as controls.h names it ("W", "2", "Space", "Up"), from KeyboardEvent.code; ""
// for the places of no player's key.
std::string_view browserKeyPlace(std::string_view code);

// The key the event types by its place while the players' keys are in force (keyAtPlace), where
// Ctrl, Alt and Meta leave the layout's own; else the typed key, moved by the key map when keys
// go by letter; none for keys the game never sees.
std::optional<TypedKey> browserGameKey(const BrowserKeyEvent& event);
