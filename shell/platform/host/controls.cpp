/*
 * Reads the map of keys and pad buttons and answers what the game gets for one that is pressed.
 * loadControls finds the file, parseControls feeds it line by line to ControlsParser, and
 * setControls puts the result in force; keyAtPlace, movedTypedKey and movedPadButton then look
 * presses up in that one shared ControlsInForce. The map holds only differences from the defaults,
 * so an empty map means the default keys. A refused line adds a fault and nothing to the map, and
 * the lines after it still count. Key lookups apply only while playersKeysInForce() holds; pad
 * lookups are not tied to it.
 */
#include "shell/platform/host/controls.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/state.h"

namespace {

// A key map is a few dozen short lines; anything longer is not one.
constexpr size_t CONTROLS_MAX_BYTES = 16384;

constexpr TypedKey ch(char c) {
    return TypedKey{static_cast<uint8_t>(c), 0};
}

// Letters and digits are their own names; these are the other printable keys of a US keyboard.
constexpr std::string_view PUNCTUATION = "`-=[]\\;',./";

// The unshifted key a place types on a US keyboard, by its name in any case.
std::optional<TypedKey> placeKey(std::string_view name) {
    // A single character must be a letter, a digit or in PUNCTUATION, so "!" gives none, while "W"
    // and "w" both give 'w'. Longer names are left to the key script's own names.
    if (name.size() == 1) {
        const auto c = static_cast<unsigned char>(name[0]);
        if (std::isalpha(c)) return ch(static_cast<char>(std::tolower(c)));
        if (std::isdigit(c) || PUNCTUATION.find(static_cast<char>(c)) != std::string_view::npos) {
            return ch(static_cast<char>(c));
        }
        return std::nullopt;
    }
    return namedKeyAnyCase(name);
}

// The canonical name of a place: upper-case letters, the special keys as a key script spells
// them.
std::string placeName(TypedKey key) {
    // Only a name longer than one character that also reads back as a key is taken from the key
    // script; single characters go on to the upper-casing below.
    if (std::string name = keyScriptName(key); name.size() > 1 && namedKeyAnyCase(name)) {
        return name;
    }
    if (key.character == 0) return {};
    // Case is lost here on purpose of lookup: 'w' and 'W' share the place "W", so callers that
    // care about case must look at the typed key itself.
    return std::string(1, static_cast<char>(std::toupper(key.character)));
}

// The keys of a player set: the match's up, down, left, right, drop and special; the character
// select's left, right and take are the same keys.
struct GameKey {
    // The word before the '=' in the file, and the one defaultControlsText writes.
    std::string_view name;
    TypedKey player1;  // of two
    TypedKey player2;  // of two, and the one player of a one-player game
};

// One table serves both the parser and the default text. A key has either a character or, for the
// cursor keys, a zero character and a code in the second field.
constexpr std::array<GameKey, 6> GAME_KEYS{{
    {"up", ch('w'), {0, 'H'}},
    {"down", ch('s'), {0, 'P'}},
    {"left", ch('a'), {0, 'K'}},
    {"right", ch('d'), {0, 'M'}},
    {"drop", ch('q'), {KEY_ENTER, 0}},
    {"special", ch('e'), ch(' ')},
}};

struct ButtonName {
    std::string_view name;
    PadButton button;
};

// Used in both directions, name to button and button to name, and in this order for the default
// text's [pad] section.
constexpr std::array<ButtonName, 12> PAD_BUTTONS{{
    {"A", PadButton::A},
    {"B", PadButton::B},
    {"X", PadButton::X},
    {"Y", PadButton::Y},
    {"Back", PadButton::Back},
    {"Start", PadButton::Start},
    {"Up", PadButton::Up},
    {"Down", PadButton::Down},
    {"Left", PadButton::Left},
    {"Right", PadButton::Right},
    {"LeftShoulder", PadButton::LeftShoulder},
    {"RightShoulder", PadButton::RightShoulder},
}};

bool sameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep negative char values away from std::tolower, which is undefined for them.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<PadButton> padButtonNamed(std::string_view name) {
    for (const ButtonName& b : PAD_BUTTONS) {
        if (sameName(name, b.name)) return b.button;
    }
    return std::nullopt;
}

std::string_view buttonName(PadButton button) {
    for (const ButtonName& b : PAD_BUTTONS) {
        if (b.button == button) return b.name;
    }
    return "?";
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // A '\r' is dropped at the end only, which lets files with CRLF line ends read like the
    // others.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A comment runs from a '#' at the start of a line or after a blank to the end of the line; "#"
// is no key's name.
std::string_view withoutComment(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// The lines of an unknown section are left out with it, the section's one fault for all.
enum class Section { None, Unknown, Player1, Player2, Pad };

// What a line of the file gave, by its name, to find the same key or name given twice.
struct Given {
    std::string what;  // "player 1's up"
    int line = 0;
};

// The state carried from line to line: the current section, what has been given so far and the
// result. takeLine is the entry for each line, and lineNumber must be set before it, as faults and
// the Given records use it.
struct ControlsParser {
    explicit ControlsParser(const std::string& name) : source(name) {}
    // A reference, so the string passed in must outlive the parser; parseControls passes its own
    // parameter.
    const std::string& source;
    ControlsRead read;
    Section section = Section::None;
    // One list for both players, so a place can serve only one key of one player.
    std::vector<std::pair<std::string, Given>> keysGiven;   // place -> what
    std::vector<std::pair<std::string, Given>> namesGiven;  // "player 1's up" -> line
    std::vector<std::pair<PadButton, Given>> buttonsGiven;  // pressed -> what
    int lineNumber = 0;

    void fault(const std::string& what) {
        read.faults.push_back(source + ':' + std::to_string(lineNumber) + ": " + what);
    }

    template <typename Key>
    const Given* given(const std::vector<std::pair<Key, Given>>& list, const Key& key) {
        // The pointer returned leads into the vector and holds only until the next push_back to
        // that list; callers use it before they add anything.
        for (const auto& [k, g] : list) {
            if (k == key) return &g;
        }
        return nullptr;
    }

    void takeSection(std::string_view name) {
        if (sameName(name, "player 1")) {
            section = Section::Player1;
        } else if (sameName(name, "player 2")) {
            section = Section::Player2;
        } else if (sameName(name, "pad")) {
            section = Section::Pad;
        } else {
            section = Section::Unknown;
            fault("unknown section [" + shownText(name) +
                  "]: the sections are [player 1], [player 2] and [pad]");
        }
    }

    // One name given once: a second line for it is refused.
    bool firstTime(const std::string& what) {
        if (const Given* earlier = given(namesGiven, what)) {
            fault(what + " is given twice (first on line " + std::to_string(earlier->line) + ")");
            return false;
        }
        return true;
    }

    void takeKey(std::string_view name, std::string_view value) {
        // Reached only from the two player sections, so anything but Player1 is player 2.
        const int player = section == Section::Player1 ? 1 : 2;
        const auto gameKey = std::find_if(GAME_KEYS.begin(), GAME_KEYS.end(),
                                          [&](const GameKey& k) { return sameName(name, k.name); });
        if (gameKey == GAME_KEYS.end()) {
            fault("unknown key '" + shownText(name) +
                  "': a player's keys are up, down, left, right, drop and special");
            return;
        }
        const auto pressed = placeKey(value);
        // Esc is a known key but is refused like an unknown one, so no line can turn it into a
        // player's key.
        if (!pressed || *pressed == TypedKey{KEY_ESC, 0}) {
            fault("unknown key '" + shownText(value) +
                  "': a key is a letter, a digit, one of ` - = [ ] \\ ; ' , . / or Space, Enter, "
                  "Tab, Backspace, Up, Down, Left, Right");
            return;
        }
        const std::string what =
            "player " + std::to_string(player) + "'s " + std::string(gameKey->name);
        // The place is stored in its canonical spelling, so "i" and "I" count as the same key when
        // looking for duplicates.
        const std::string place = placeName(*pressed);
        if (const Given* earlier = given(keysGiven, place)) {
            fault(place + " is given to " + earlier->what + " already (line " +
                  std::to_string(earlier->line) + ")");
            return;
        }
        // Both checks come before either list grows, so a refused line claims nothing: after "up =
        // i", the line "up = o" is refused and O stays free for a later line.
        if (!firstTime(what)) return;
        keysGiven.push_back({place, Given{what, lineNumber}});
        namesGiven.push_back({what, Given{what, lineNumber}});
        const TypedKey typed = player == 1 ? gameKey->player1 : gameKey->player2;
        // A line that repeats what the place types anyway is recorded as given but not stored. For
        // player 1, "up = w" stores nothing, while "up = i" stores the place "I" with 'w'. Player
        // 2's "up = i" would store "I" with the Up key.
        if (placeKey(place) != typed) read.controls.keys.push_back({place, typed});
    }

    void takeButton(std::string_view name, std::string_view value) {
        const auto button = padButtonNamed(name);
        const auto pressed = padButtonNamed(value);
        if (!button || !pressed) {
            // When both words are unknown the fault names the one before the '='.
            fault("unknown pad button '" + shownText(button ? value : name) +
                  "': the buttons are A, B, X, Y, Back, Start, Up, Down, Left, Right, "
                  "LeftShoulder and RightShoulder");
            return;
        }
        const std::string what = "the pad's " + std::string(buttonName(*button));
        if (const Given* earlier = given(buttonsGiven, *pressed)) {
            fault(std::string(buttonName(*pressed)) + " is given to " + earlier->what +
                  " already (line " + std::to_string(earlier->line) + ")");
            return;
        }
        if (!firstTime(what)) return;
        buttonsGiven.push_back({*pressed, Given{what, lineNumber}});
        namesGiven.push_back({what, Given{what, lineNumber}});
        // The pair is pressed first, meaning second: "A = B" stores B, then A, so pressing B acts
        // as A.
        if (*pressed != *button) read.controls.buttons.push_back({*pressed, *button});
    }

    void takeLine(std::string_view line) {
        // The comment goes first, so that the blanks left before a '#' are trimmed as well.
        line = trimmed(withoutComment(line));
        if (line.empty()) return;
        if (line.front() == '[') {
            // A lone "[" ends here too, as its last character is not ']'; the subtraction below
            // therefore has at least two characters to work on.
            if (line.back() != ']') {
                fault("a section's name ends with ']'");
                // The lines that follow would otherwise be taken into the section before; as
                // Unknown they are passed over without further faults.
                section = Section::Unknown;
                return;
            }
            takeSection(trimmed(line.substr(1, line.size() - 2)));
            return;
        }
        const size_t equals = line.find('=', 1);  // "= = Up" gives the key "=" to nothing
        if (equals == std::string_view::npos) {
            fault("a line is NAME = KEY, a section [NAME] or a comment");
            return;
        }
        const std::string_view name = trimmed(line.substr(0, equals));
        // Only the first '=' found splits the line, so "up = =" gives the value "=", which is a
        // key.
        const std::string_view value = trimmed(line.substr(equals + 1));
        switch (section) {
            case Section::None:
                fault(shownText(name).insert(0, 1, '\'') + "' stands before any section");
                return;
            case Section::Unknown:
                return;
            case Section::Player1:
            case Section::Player2:
                takeKey(name, value);
                return;
            case Section::Pad:
                takeButton(name, value);
                return;
        }
    }
};

struct ControlsInForce {
    Controls controls;
    bool byLetter = false;
};

// The one copy that all lookups read. Loading a map replaces the controls and leaves byLetter as
// it was set.
ControlsInForce controlsInForce;

}  // namespace

std::string defaultControlsText() {
    std::string text =
        "# grall's controls: which key you press, and which pad button, for each of the\n"
        "# players' keys. grall reads this file as controls.ini in its data folder (the page:\n"
        "# in the browser's storage); grall --print-controls writes these defaults.\n"
        "#\n"
        "# A line is NAME = KEY; blank lines and what follows a '#' are left out. A key is\n"
        "# named by its place on a US keyboard, whatever its label on yours: a letter, a\n"
        "# digit, one of ` - = [ ] \\ ; ' , . / or Space, Enter, Tab, Backspace, Up, Down,\n"
        "# Left, Right. With --keys-by-letter it is the letter your keyboard types instead.\n"
        "# The map works in the character select and the matches, where the players' keys\n"
        "# are in force; a key named for one of them types that key of the game, and the\n"
        "# keys not named keep their own. A line that cannot be read, or gives a key that an\n"
        "# earlier line gave, is refused with its line number, and the key keeps its default.\n"
        "\n"
        "# Player 1 of two.\n"
        "[player 1]\n";
    // The key lines come from the tables the parser reads, so a default changed there changes here
    // as well.
    for (const GameKey& k : GAME_KEYS) {
        text += std::string(k.name) + " = " + placeName(k.player1) + "\n";
    }
    text +=
        "\n"
        "# Player 2 of two, and the player of a one-player game.\n"
        "[player 2]\n";
    for (const GameKey& k : GAME_KEYS) {
        text += std::string(k.name) + " = " + placeName(k.player2) + "\n";
    }
    text +=
        "\n"
        "# Gamepads: BUTTON = the button you press for it, on every screen. Back types Esc\n"
        "# when held for a second, or with Start.\n"
        "[pad]\n";
    for (const ButtonName& b : PAD_BUTTONS) {
        text += std::string(b.name) + " = " + std::string(b.name) + "\n";
    }
    return text;
}

ControlsRead parseControls(std::string_view text, const std::string& source) {
    ControlsParser parser(source);
    while (!text.empty()) {
        // Counted before the line is taken, so the first line is 1, and blank and comment lines
        // count too.
        ++parser.lineNumber;
        const size_t end = text.find('\n');
        parser.takeLine(text.substr(0, end));
        // A last line without a newline is still taken, and a newline at the very end adds no
        // empty line after it.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return parser.read;
}

void setControls(Controls controls) {
    controlsInForce.controls = std::move(controls);
}

// A reference to the map in force, not a copy: a later setControls changes what it shows.
const Controls& currentControls() {
    return controlsInForce.controls;
}

void setKeysByLetter(bool byLetter) {
    controlsInForce.byLetter = byLetter;
}

bool keysByLetter() {
    return controlsInForce.byLetter;
}

void loadControls() {
    // The defaults are set first, so each early return below leaves them in force instead of a map
    // loaded before.
    setControls({});
    std::optional<std::filesystem::path> path;
    try {
        path = findDataFile(CONTROLS_FILE);
    } catch (const ProgramEnd&) {
        return;  // a data folder that cannot be read is for the game's own loading to report
    }
    if (!path) return;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readRegularFile(*path, CONTROLS_MAX_BYTES, bytes, error)) {
        std::fprintf(stderr, "grall: cannot read %s: %s; the default controls are kept\n",
                     shownPath(*path).c_str(), oneLine(error).c_str());
        return;
    }
    const ControlsRead read =
        parseControls(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      shownPath(*path));
    // Faults are only reported; the lines that could be read are put in force below.
    for (const std::string& fault : read.faults) {
        std::fprintf(stderr, "grall: %s\n", oneLine(fault).c_str());
    }
    setControls(read.controls);
}

std::optional<TypedKey> keyAtPlace(std::string_view place, bool shifted) {
    // None sends the caller back to the key as typed, which is what screens outside the players'
    // keys need.
    if (!playersKeysInForce()) return std::nullopt;
    for (const auto& [name, key] : controlsInForce.controls.keys) {
        if (sameName(name, place)) {
            if (shifted && std::islower(key.character)) {
                return ch(static_cast<char>(std::toupper(key.character)));
            }
            return key;
        }
    }
    if (controlsInForce.byLetter) return std::nullopt;
    auto key = placeKey(place);
    if (key && shifted && std::islower(key->character)) {
        key = ch(static_cast<char>(std::toupper(key->character)));
    }
    return key;
}

TypedKey movedTypedKey(TypedKey typed) {
    // The typed key passes unchanged unless keys go by letter and the players' keys are in force.
    if (!playersKeysInForce() || !controlsInForce.byLetter) return typed;
    const std::string place = placeName(typed);
    for (const auto& [name, key] : controlsInForce.controls.keys) {
        // An exact comparison is enough, as takeKey stores names made by placeName, just like the
        // one looked up here.
        if (name == place) {
            // The case typed carries over to the letter it stands for: with "I" mapped to 'w', 'i'
            // gives 'w' and 'I' gives 'W'. A key that is no letter is returned as it is.
            if (std::isupper(typed.character) && std::islower(key.character)) {
                return ch(static_cast<char>(std::toupper(key.character)));
            }
            return key;
        }
    }
    return typed;
}

PadButton movedPadButton(PadButton pressed) {
    for (const auto& [from, to] : controlsInForce.controls.buttons) {
        // The first match is final and is not looked up again, so two buttons can be swapped: with
        // "A = B" and "B = A", pressing B gives A and pressing A gives B. With "A = B" alone, both
        // give A.
        if (from == pressed) return to;
    }
    return pressed;
}
