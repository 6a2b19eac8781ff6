#pragma once
// The players' keys by their place on the keyboard, and the player's own key map, controls.ini:
// which key, and which pad button, does each key of the players' sets. The devices ask here what a
// key or a button types where they type into the keyboard buffer, so that a recording holds the
// game's own keys and replays exactly whatever map or keyboard made it. Free of any device library.
//
// A key's place is named as a US keyboard labels it: "A" to "Z", "0" to "9", "`", "-", "=", "[",
// "]", "\", ";", "'", ",", ".", "/", "Space", "Enter", "Tab", "Backspace", "Up", "Down", "Left"
// and "Right". While the players' keys are in force (playersKeysInForce) the key at a place types
// what the US keyboard's key there types, whatever the layout's label, unless the player asked
// for letters (--keys-by-letter); the key map moves the players' keys in either case.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/platform/host/gamepad.h"
#include "shell/platform/machine/keyboard.h"

constexpr std::string_view CONTROLS_FILE = "controls.ini";

struct Controls {
    // The places the map moves, and the game key each then types.
    std::vector<std::pair<std::string, TypedKey>> keys;
    // The pad buttons the map moves, and the button of the game's table each then is.
    std::vector<std::pair<PadButton, PadButton>> buttons;
    bool operator==(const Controls&) const = default;
};

// The defaults as a file to start from, every line explained (grall --print-controls).
std::string defaultControlsText();

// The key map of a file's text; a line that cannot be taken is one fault "SOURCE:LINE: what is
// wrong" and changes nothing, so that its key keeps its default.
struct ControlsRead {
    Controls controls;
    std::vector<std::string> faults;
};
ControlsRead parseControls(std::string_view text, const std::string& source);

// The map in force, for every device; none until one is set.
void setControls(Controls controls);
const Controls& currentControls();
// Letters as typed in the players' screens too, as before keys went by place (--keys-by-letter).
void setKeysByLetter(bool byLetter);
bool keysByLetter();

// Reads the data folder's controls.ini, if there is one, into the map in force; each fault is a
// line on standard error, and a file that cannot be read leaves the defaults.
void loadControls();

// What the key at a place types now: a key the map moved there, else while the players' keys are
// in force and keys go by place the US keyboard's character (a letter in upper case when shifted,
// as Shift or Caps Lock make it); nothing otherwise, for the device to type its own.
std::optional<TypedKey> keyAtPlace(std::string_view place, bool shifted);
// With keys by letter, while the players' keys are in force: the key a typed one stands for once
// the map has moved the players' keys; the typed key itself otherwise.
TypedKey movedTypedKey(TypedKey typed);
// The button of the game's table a pressed pad button is.
PadButton movedPadButton(PadButton pressed);
