/*
 * Turns a browser key event into the key the game gets, either from the character the layout types
 * or from the key's physical place. browserGameKey tries the place first when no modifier is held,
 * then falls back to the typed key and passes that through the key map. Nothing is stored here:
 * whether places count, and what they type, is decided by the controls' shared state.
 */
#include "shell/platform/host/browserkeys.h"

#include <array>
#include <utility>

#include "shell/platform/host/controls.h"

std::optional<TypedKey> browserKey(const BrowserKeyEvent& event) {
    // Ctrl and Alt count as AltGr only when both are down; Meta refuses the event even then.
    const bool altGr = event.ctrl && event.alt;
    if (event.meta || ((event.ctrl || event.alt) && !altGr)) return std::nullopt;
    static constexpr std::array<std::pair<std::string_view, TypedKey>, 8> NAMED{{
        {"Enter", {KEY_ENTER, 0}},
        {"Escape", {KEY_ESC, 0}},
        {"Tab", {KEY_TAB, 0}},
        {"Backspace", {KEY_BACKSPACE, 0}},
        {"ArrowUp", {0, 'H'}},
        {"ArrowDown", {0, 'P'}},
        {"ArrowLeft", {0, 'K'}},
        {"ArrowRight", {0, 'M'}},
    }};
    for (const auto& [name, key] : NAMED) {
        // A named key ends the search even when it is refused: Ctrl+Alt+Enter types nothing.
        if (event.key == name) return altGr ? std::nullopt : std::optional<TypedKey>(key);
    }
    // One printable ASCII character; longer names ("Shift", "F5", "Dead") and other characters
    // type nothing, as on the desktop.
    if (event.key.size() == 1) {
        const auto c = static_cast<unsigned char>(event.key[0]);
        if (c >= ' ' && c < 127) return TypedKey{c, 0};
    }
    return std::nullopt;
}

std::string_view browserKeyPlace(std::string_view code) {
    static constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view DIGITS = "0123456789";
    if (code.size() == 4 && code.starts_with("Key") &&
        LETTERS.find(code[3]) != std::string_view::npos) {
        // The view is cut from the static table, not from the event's code, so it stays valid
        // after the event's text is gone.
        return LETTERS.substr(LETTERS.find(code[3]), 1);
    }
    if (code.size() == 6 && code.starts_with("Digit") &&
        DIGITS.find(code[5]) != std::string_view::npos) {
        return DIGITS.substr(DIGITS.find(code[5]), 1);
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> PLACES{{
        {"Backquote", "`"},      {"Minus", "-"},        {"Equal", "="},
        {"BracketLeft", "["},    {"BracketRight", "]"}, {"Backslash", "\\"},
        {"Semicolon", ";"},      {"Quote", "'"},        {"Comma", ","},
        {"Period", "."},         {"Slash", "/"},        {"Space", "Space"},
        {"Enter", "Enter"},      {"Tab", "Tab"},        {"Backspace", "Backspace"},
        {"ArrowUp", "Up"},       {"ArrowDown", "Down"}, {"ArrowLeft", "Left"},
        {"ArrowRight", "Right"},
    }};
    for (const auto& [name, place] : PLACES) {
        if (code == name) return place;
    }
    return "";
}

std::optional<TypedKey> browserGameKey(const BrowserKeyEvent& event) {
    if (!event.ctrl && !event.alt && !event.meta) {
        // No place is tried with AltGr held, so its character comes from the layout below.
        if (auto placed = keyAtPlace(browserKeyPlace(event.code), event.shift)) return placed;
    }
    const auto typed = browserKey(event);
    if (!typed) return std::nullopt;
    return movedTypedKey(*typed);
}
