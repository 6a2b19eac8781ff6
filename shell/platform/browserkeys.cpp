/*
 * Turns a browser key event into a typed key: modifier combinations are refused first, then named
 * keys are looked up in a table, and last a single printable character passes as itself.
 */
#include "shell/platform/browserkeys.h"

#include <array>
#include <utility>

std::optional<TypedKey> browserKey(const BrowserKeyEvent& event) {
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
        // With Ctrl+Alt held a named key types nothing, since AltGr is let through for its
        // characters only.
        if (event.key == name) return altGr ? std::nullopt : std::optional<TypedKey>(key);
    }
    // One printable ASCII character; longer names ("Shift", "F5", "Dead") and other characters
    // type nothing, as on the desktop.
    if (event.key.size() == 1) {
        const auto c = static_cast<unsigned char>(event.key[0]);
        // The character keeps the case the browser gave it: "Q" becomes {81, 0}.
        if (c >= ' ' && c < 127) return TypedKey{c, 0};
    }
    return std::nullopt;
}
