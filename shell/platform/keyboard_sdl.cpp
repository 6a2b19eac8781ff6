/*
 * Turns SDL key events into typed PC keys and feeds them to typeRealKey. A press of Enter, Esc,
 * Tab, Backspace or a cursor key types at once in sdlKeyDown; another key waits for the text event
 * that follows it, which sdlTextInput types. Both ways share one state object, whose typematic is
 * started by a typed key, stopped by the next press and emptied of due repeats by typeSdlRepeats.
 * The caller must pass events on in the order they came, as the text is matched to the press
 * before it.
 */
#include "shell/platform/keyboard_sdl.h"

#include <optional>

#include "shell/platform/state.h"

namespace {

struct SdlKeyboard {
    Typematic typematic;
    SDL_Scancode textScancode = SDL_SCANCODE_UNKNOWN;  // the key whose text is to come
    bool dropNextText = false;
};

SdlKeyboard sdlKeyboard;

// The keys that type no text: Enter, Esc, Tab, Backspace and the cursor keys, also those of the
// keypad while Num Lock is off.
std::optional<TypedKey> specialKey(SDL_Keycode code, bool alt, bool numLock) {
    // With Num Lock on, the keypad digits fall through to "no special key", so they type their
    // digit through the text event.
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
            // Alt+Enter is a window command, so it must not count as a typed Enter.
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

// The scancode ties the repeat to the physical key, so that sdlKeyUp can tell which key was let
// go.
void type(TypedKey key, SDL_Scancode scancode) {
    typeRealKey(key);
    typematicPress(sdlKeyboard.typematic, key, scancode, TypematicTime::clock::now());
}

}  // namespace

void resetSdlKeyboard() {
    sdlKeyboard = SdlKeyboard{};
}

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
    // A drop flag whose text never came must not swallow the text of this new press.
    k.dropNextText = false;
    typematicStop(k.typematic);
    // This comes before specialKey, so the window's commands type nothing, but after
    // typematicStop, so they too end a held key's repeat.
    if (code == SDLK_F11 || (alt && (code == SDLK_RETURN || code == SDLK_KP_ENTER))) {
        return SdlKeyAction::ToggleFullScreen;
    }
    if (code == SDLK_F12) return SdlKeyAction::Screenshot;
    if (code == SDLK_PAUSE) return SdlKeyAction::Pause;
    if (auto special = specialKey(code, alt, numLock)) {
        type(*special, key.keysym.scancode);
        return SdlKeyAction::Typed;
    }
    // The character depends on layout and Shift, which the text event has already applied. It
    // carries no scancode, so this one is kept for it.
    k.textScancode = key.keysym.scancode;
    return SdlKeyAction::Nothing;
}

void sdlKeyUp(const SDL_KeyboardEvent& key) {
    typematicRelease(sdlKeyboard.typematic, key.keysym.scancode);
}

// Takes printable ASCII, 32 to 126, byte by byte. The UTF-8 bytes of other characters are 128 or
// more and are skipped, so a lone "é" types nothing and gives false.
bool sdlTextInput(const char* text) {
    SdlKeyboard& k = sdlKeyboard;
    if (k.dropNextText) {
        k.dropNextText = false;
        return false;
    }
    bool typed = false;
    for (const char* c = text; *c; ++c) {
        auto ch = static_cast<unsigned char>(*c);
        if (ch >= ' ' && ch < 127) {
            type(TypedKey{ch, 0}, k.textScancode);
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

// Enter or a cursor key sends no text, so the flag is set just for keys that specialKey does not
// know.
void dropSdlKeyText(const SDL_KeyboardEvent& key) {
    SdlKeyboard& k = sdlKeyboard;
    typematicStop(k.typematic);
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool numLock = (key.keysym.mod & KMOD_NUM) != 0;
    k.dropNextText = !specialKey(key.keysym.sym, alt, numLock).has_value();
}
