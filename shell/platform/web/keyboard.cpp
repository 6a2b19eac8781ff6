#include "shell/platform/web/keyboard.h"

#include <emscripten/html5.h>

#include <string_view>
#include <vector>

#include "shell/platform/host/browserkeys.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/typematic.h"

namespace {

// The canvas of index.html: it has the keys while it has the focus, and only then.
constexpr const char* CANVAS = "#screen";

struct WebKeyEvent {
    enum Kind { Press, OtherKeyDown, Release, LetGo, Screenshot, Pause } kind;
    TypedKey key{};
    int heldKey = 0;
};

struct WebKeyboard {
    std::vector<WebKeyEvent> events;
    Typematic typematic;
};

WebKeyboard webKeyboard;

// The physical key (KeyboardEvent.code, "KeyA"), as a number for the typematic.
int physicalKey(std::string_view code) {
    uint32_t hash = 2166136261u;
    for (char c : code) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return static_cast<int>(hash & 0x7FFFFFFF);
}

// True when the key is the game's: the browser then does nothing else with it (no scrolling, no
// shortcut). The page's own keys (F11, Alt+Enter) are page.js's.
EM_BOOL keyDown(int, const EmscriptenKeyboardEvent* event, void*) {
    const std::string_view key = event->key;
    if (key == "Pause") {
        if (!event->repeat) webKeyboard.events.push_back({WebKeyEvent::Pause});
        return EM_TRUE;
    }
    if (key == "F12") {
        if (!event->repeat) webKeyboard.events.push_back({WebKeyEvent::Screenshot});
        return EM_TRUE;
    }
    const auto typed = browserGameKey({key, event->ctrlKey != 0, event->altKey != 0,
                                       event->metaKey != 0, event->code, event->shiftKey != 0});
    // The browser's own repeats are not the PC's: the typematic makes those.
    if (event->repeat) return typed.has_value();
    if (!typed) {
        webKeyboard.events.push_back({WebKeyEvent::OtherKeyDown});
        return EM_FALSE;
    }
    webKeyboard.events.push_back({WebKeyEvent::Press, *typed, physicalKey(event->code)});
    return EM_TRUE;
}

EM_BOOL keyUp(int, const EmscriptenKeyboardEvent* event, void*) {
    webKeyboard.events.push_back({WebKeyEvent::Release, {}, physicalKey(event->code)});
    return EM_FALSE;
}

// A key released while the canvas had no focus sends it no key-up.
EM_BOOL focusLost(int, const EmscriptenFocusEvent*, void*) {
    webKeyboard.events.push_back({WebKeyEvent::LetGo});
    return EM_FALSE;
}

EM_BOOL visibilityChanged(int, const EmscriptenVisibilityChangeEvent* event, void*) {
    if (event->hidden) webKeyboard.events.push_back({WebKeyEvent::LetGo});
    return EM_FALSE;
}

}  // namespace

void openWebKeyboard() {
    webKeyboard = WebKeyboard{};
    emscripten_set_keydown_callback(CANVAS, nullptr, EM_FALSE, keyDown);
    emscripten_set_keyup_callback(CANVAS, nullptr, EM_FALSE, keyUp);
    emscripten_set_blur_callback(CANVAS, nullptr, EM_FALSE, focusLost);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, visibilityChanged);
}

void closeWebKeyboard() {
    emscripten_set_keydown_callback(CANVAS, nullptr, EM_FALSE, nullptr);
    emscripten_set_keyup_callback(CANVAS, nullptr, EM_FALSE, nullptr);
    emscripten_set_blur_callback(CANVAS, nullptr, EM_FALSE, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, nullptr);
    webKeyboard = WebKeyboard{};
}

WebCommand pumpWebKeyboard() {
    WebKeyboard& k = webKeyboard;
    WebCommand command = WebCommand::Nothing;
    const TypematicTime now = TypematicTime::clock::now();
    // Events that come while these are typed (none can: the browser waits for the game) wait for
    // the next look.
    std::vector<WebKeyEvent> events;
    events.swap(k.events);
    for (const WebKeyEvent& event : events) {
        switch (event.kind) {
            case WebKeyEvent::Press:
                typeRealKey(event.key);
                typematicPress(k.typematic, event.key, event.heldKey, now);
                break;
            case WebKeyEvent::OtherKeyDown:
            case WebKeyEvent::LetGo:
                typematicStop(k.typematic);
                break;
            case WebKeyEvent::Release:
                typematicRelease(k.typematic, event.heldKey);
                break;
            case WebKeyEvent::Screenshot:
                typematicStop(k.typematic);
                command = WebCommand::Screenshot;
                break;
            case WebKeyEvent::Pause:
                command = WebCommand::Pause;
                break;
        }
    }
    while (auto key = typematicRepeat(k.typematic, now)) typeRealKey(*key);
    return command;
}

// The page's screenshot button: the same as F12.
extern "C" EMSCRIPTEN_KEEPALIVE void grall_screenshot_button() {
    webKeyboard.events.push_back({WebKeyEvent::Screenshot});
}

// The page's pause button: the same as the Pause key.
extern "C" EMSCRIPTEN_KEEPALIVE void grall_pause_button() {
    webKeyboard.events.push_back({WebKeyEvent::Pause});
}

bool pumpWebKeyboardPaused(bool& screenshot) {
    WebKeyboard& k = webKeyboard;
    bool goOn = false;
    std::vector<WebKeyEvent> events;
    events.swap(k.events);
    for (const WebKeyEvent& event : events) {
        switch (event.kind) {
            case WebKeyEvent::Press:
            case WebKeyEvent::Pause:
                goOn = true;
                break;
            case WebKeyEvent::OtherKeyDown:
                break;
            case WebKeyEvent::LetGo:
                typematicStop(k.typematic);
                break;
            case WebKeyEvent::Release:
                typematicRelease(k.typematic, event.heldKey);
                break;
            case WebKeyEvent::Screenshot:
                screenshot = true;
                break;
        }
    }
    return goOn;
}

std::optional<TypematicTime> nextWebKeyboardRepeat() {
    return typematicNextRepeat(webKeyboard.typematic);
}

void delayWebKeyboardRepeat(std::chrono::steady_clock::duration stood) {
    typematicDelay(webKeyboard.typematic, stood);
}
