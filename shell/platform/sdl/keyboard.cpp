/*
 * Turns SDL's key and text events into typed keys with a repeat of their own. sdlKeyDown first
 * picks out the commands of the window, then types players' keys by their place and special keys
 * by their code. Other keys are left to sdlTextInput, which types the characters the layout gives
 * and relies on the scancode sdlKeyDown stored just before. All of it shares sdlKeyboard, whose
 * dropNextText keeps one press from being typed both as a key and as text. Repeats are typed when
 * the caller runs typeSdlRepeats, by the time nextSdlRepeat gives.
 */
#include "shell/platform/sdl/keyboard.h"

#include <optional>
#include <string_view>

#include "shell/platform/host/controls.h"
#include "shell/platform/host/state.h"

namespace {

struct SdlKeyboard {
    Typematic typematic;
    SDL_Scancode textScancode = SDL_SCANCODE_UNKNOWN;  // the key whose text is to come
    // Set when a press is already dealt with but its text event may still follow. That event, or
    // the next fresh key press, clears it.
    bool dropNextText = false;
};

SdlKeyboard sdlKeyboard;

// The keys that type no text: Enter, Esc, Tab, Backspace and the cursor keys, also those of the
// keypad while Num Lock is off.
std::optional<TypedKey> specialKey(SDL_Keycode code, bool alt, bool numLock) {
    // SDL gives the keypad keys the same codes whatever Num Lock is. With it on they find no match
    // below and come as text digits.
    if (!numLock) {
        switch (code) {
            case SDLK_KP_8:
                return extendedKey('H');
            case SDLK_KP_2:
                return extendedKey('P');
            case SDLK_KP_4:
                return extendedKey('K');
            case SDLK_KP_6:
                return extendedKey('M');
            default:
                break;
        }
    }
    switch (code) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // Alt+Enter is no typed key: sdlKeyDown takes it to switch full screen.
            if (alt) return std::nullopt;
            return TypedKey{KEY_ENTER, 0};
        case SDLK_ESCAPE:
            return TypedKey{KEY_ESC, 0};
        case SDLK_TAB:
            return TypedKey{KEY_TAB, 0};
        case SDLK_BACKSPACE:
            return TypedKey{KEY_BACKSPACE, 0};
        case SDLK_UP:
            return extendedKey('H');
        case SDLK_DOWN:
            return extendedKey('P');
        case SDLK_LEFT:
            return extendedKey('K');
        case SDLK_RIGHT:
            return extendedKey('M');
        default:
            return std::nullopt;
    }
}

// A key's place, named as a US keyboard labels the key there (controls.h); "" for the keys that
// have no place of a player's key.
std::string_view placeOf(SDL_Scancode scancode) {
    static constexpr std::string_view LETTERS[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                                   "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                                   "S", "T", "U", "V", "W", "X", "Y", "Z"};
    // In the order of SDL's scancodes, where 0 comes after 9: SDL_SCANCODE_0 lies 9 beyond
    // SDL_SCANCODE_1 and so gives "0".
    static constexpr std::string_view DIGITS[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return LETTERS[scancode - SDL_SCANCODE_A];
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        return DIGITS[scancode - SDL_SCANCODE_1];
    }
    switch (scancode) {
        case SDL_SCANCODE_GRAVE:
            return "`";
        case SDL_SCANCODE_MINUS:
            return "-";
        case SDL_SCANCODE_EQUALS:
            return "=";
        case SDL_SCANCODE_LEFTBRACKET:
            return "[";
        case SDL_SCANCODE_RIGHTBRACKET:
            return "]";
        case SDL_SCANCODE_BACKSLASH:
            return "\\";
        case SDL_SCANCODE_SEMICOLON:
            return ";";
        case SDL_SCANCODE_APOSTROPHE:
            return "'";
        case SDL_SCANCODE_COMMA:
            return ",";
        case SDL_SCANCODE_PERIOD:
            return ".";
        case SDL_SCANCODE_SLASH:
            return "/";
        case SDL_SCANCODE_SPACE:
            return "Space";
        case SDL_SCANCODE_RETURN:
            return "Enter";
        case SDL_SCANCODE_TAB:
            return "Tab";
        case SDL_SCANCODE_BACKSPACE:
            return "Backspace";
        case SDL_SCANCODE_UP:
            return "Up";
        case SDL_SCANCODE_DOWN:
            return "Down";
        case SDL_SCANCODE_LEFT:
            return "Left";
        case SDL_SCANCODE_RIGHT:
            return "Right";
        default:
            return "";
    }
}

// A key that gives text as it goes down, which is then not typed again: its keycode is a
// character of the layout.
bool givesText(SDL_Keycode code) {
    // Keys without a character, such as the arrows, carry the mask bit in their code. Enter (13)
    // and Tab (9) lie below the space, and Delete (127) is shut out by name; 'a' (97) passes.
    return code >= ' ' && (code & SDLK_SCANCODE_MASK) == 0 && code != SDLK_DELETE;
}

// The scancode is the code of the held key, which sdlKeyUp names to end the repeat.
void type(TypedKey key, SDL_Scancode scancode) {
    typeRealKey(key);
    typematicPress(sdlKeyboard.typematic, key, scancode, TypematicTime::clock::now());
}

}  // namespace

void resetSdlKeyboard() {
    sdlKeyboard = SdlKeyboard{};
}

// The order of the tests matters: window commands come before typed keys, and places before
// special keys, so a key set for a player wins over its usual meaning.
SdlKeyAction sdlKeyDown(const SDL_KeyboardEvent& key) {
    SdlKeyboard& k = sdlKeyboard;
    SDL_Keycode code = key.keysym.sym;
    bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    bool numLock = (key.keysym.mod & KMOD_NUM) != 0;
    if (key.repeat) {
        // The desktop's own repeats are not the PC's; its repeated text is dropped too.
        k.dropNextText = !specialKey(code, alt, numLock).has_value();
        return SdlKeyAction::Nothing;
    }
    // A fresh press forgets a drop that no text event used up, which would otherwise swallow this
    // key's own text. It also ends the previous key's repeat, even if it types nothing itself.
    k.dropNextText = false;
    typematicStop(k.typematic);
    if (code == SDLK_F11 || (alt && (code == SDLK_RETURN || code == SDLK_KP_ENTER))) {
        return SdlKeyAction::ToggleFullScreen;
    }
    if (code == SDLK_F12) return SdlKeyAction::Screenshot;
    if (code == SDLK_PAUSE) return SdlKeyAction::Pause;
    const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
    // Ctrl+Q as the layout labels it.
    if (ctrl && !alt && code == SDLK_q) return SdlKeyAction::Quit;
    // The players' keys by their place, where Ctrl and Alt (AltGr too) leave the layout's own.
    if (!ctrl && !alt) {
        // Shift and Caps Lock cancel each other: either one alone gives shifted, both together do
        // not.
        const bool shifted =
            ((key.keysym.mod & KMOD_SHIFT) != 0) != ((key.keysym.mod & KMOD_CAPS) != 0);
        if (auto placed = keyAtPlace(placeOf(key.keysym.scancode), shifted)) {
            type(*placed, key.keysym.scancode);
            // The text event of this same press is still to come and would type the key a second
            // time. A key such as Up gives no text, so nothing is marked for it.
            k.dropNextText = givesText(code);
            return SdlKeyAction::Typed;
        }
    }
    if (auto special = specialKey(code, alt, numLock)) {
        type(movedTypedKey(*special), key.keysym.scancode);
        return SdlKeyAction::Typed;
    }
    // Text events carry no scancode, so it is kept here for sdlTextInput to start the repeat with.
    // A key that gives no text types nothing.
    k.textScancode = key.keysym.scancode;
    return SdlKeyAction::Nothing;
}

// Released by scancode, which stays the same even if Shift or the layout changed while the key was
// down.
void sdlKeyUp(const SDL_KeyboardEvent& key) {
    typematicRelease(sdlKeyboard.typematic, key.keysym.scancode);
}

bool sdlTextInput(const char* text) {
    SdlKeyboard& k = sdlKeyboard;
    // Drops the whole event, but just this one.
    if (k.dropNextText) {
        k.dropNextText = false;
        return false;
    }
    bool typed = false;
    for (const char* c = text; *c; ++c) {
        auto ch = static_cast<unsigned char>(*c);
        // Only printable ASCII, 32 to 126, is typed. Every byte of a longer UTF-8 character is 128
        // or more, so "é" (195, 169) types nothing and the result is false.
        if (ch >= ' ' && ch < 127) {
            type(movedTypedKey(TypedKey{ch, 0}), k.textScancode);
            typed = true;
        }
    }
    return typed;
}

void typeSdlRepeats(TypematicTime now) {
    while (auto key = typematicRepeat(sdlKeyboard.typematic, now)) typeRealKey(*key);
}

std::optional<TypematicTime> nextSdlRepeat() {
    return typematicNextRepeat(sdlKeyboard.typematic);
}

void delaySdlRepeats(std::chrono::steady_clock::duration stood) {
    typematicDelay(sdlKeyboard.typematic, stood);
}

// For a key press that is not to be typed: ends the running repeat and has sdlTextInput pass over
// the text that follows. Special keys bring no text, so for them nothing is marked.
void dropSdlKeyText(const SDL_KeyboardEvent& key) {
    SdlKeyboard& k = sdlKeyboard;
    typematicStop(k.typematic);
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool numLock = (key.keysym.mod & KMOD_NUM) != 0;
    k.dropNextText = !specialKey(key.keysym.sym, alt, numLock).has_value();
}
