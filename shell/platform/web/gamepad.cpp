#include "shell/platform/web/gamepad.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "shell/platform/host/controls.h"
#include "shell/platform/host/gamepad.h"
#include "shell/platform/host/state.h"

namespace {

constexpr int PLAYERS = 2;
// The browser's gamepads are numbered from 0; four is what browsers offer.
constexpr int BROWSER_PADS = 4;
// The typematic's code of a held stick direction; a button's is its number in the standard layout.
constexpr int STICK_HELD = 100;

// A pad's buttons by their number in the browser's standard layout (the W3C "standard" mapping,
// an Xbox pad's places), which the page's own pads use too.
std::optional<PadButton> standardButton(int number) {
    switch (number) {
        case 0:
            return PadButton::A;
        case 1:
            return PadButton::B;
        case 2:
            return PadButton::X;
        case 3:
            return PadButton::Y;
        case 8:
            return PadButton::Back;
        case 9:
            return PadButton::Start;
        case 12:
            return PadButton::Up;
        case 13:
            return PadButton::Down;
        case 14:
            return PadButton::Left;
        case 15:
            return PadButton::Right;
        default:
            return std::nullopt;
    }
}

struct WebPad {
    int player = 0;  // 0 until it joins; a touch pad is its player's from the start
    Typematic typematic;
    std::optional<PadButton> stick;
    PadBack back;  // Back types Esc only held a second, or with Start
};

int64_t steadyMilliseconds(TypematicTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TypematicTime steadyTime(int64_t milliseconds) {
    return TypematicTime(std::chrono::milliseconds(milliseconds));
}

void typeEsc(WebPad& pad) {
    typematicStop(pad.typematic);
    typeRealKey(TypedKey{KEY_ESC, 0});
}

struct WebPadEvent {
    enum Kind { Button, Stick, Gone } kind;
    bool touch = false;
    int pad = 0;     // the browser's number of the gamepad, or the touch pad's player
    int button = 0;  // standard number
    bool down = false;
    int x = 0, y = 0;
};

struct WebPads {
    std::array<WebPad, BROWSER_PADS> browser{};
    std::array<WebPad, PLAYERS> touch{};
    std::vector<WebPadEvent> events;
};

WebPads webPads;

WebPads freshPads() {
    WebPads pads;
    for (int player = 1; player <= PLAYERS; ++player) pads.touch[player - 1].player = player;
    return pads;
}

int browserPadsJoined() {
    return static_cast<int>(std::count_if(webPads.browser.begin(), webPads.browser.end(),
                                          [](const WebPad& pad) { return pad.player != 0; }));
}

int freePlayer() {
    for (int player = 1; player <= PLAYERS; ++player) {
        if (std::none_of(webPads.browser.begin(), webPads.browser.end(),
                         [player](const WebPad& pad) { return pad.player == player; })) {
            return player;
        }
    }
    return 0;
}

WebPad* padOf(const WebPadEvent& event) {
    if (event.touch) {
        return event.pad >= 1 && event.pad <= PLAYERS ? &webPads.touch[event.pad - 1] : nullptr;
    }
    return event.pad >= 0 && event.pad < BROWSER_PADS ? &webPads.browser[event.pad] : nullptr;
}

// The touch pads are there for whoever holds the screen: Start on the title starts a game for as
// many players as the browser's pads have joined, one at least.
int padsJoined() {
    return std::max(1, browserPadsJoined());
}

WebPadAction press(WebPad& pad, PadButton button, int held) {
    const PadPress what = padPress(platform.padWatch.screen, pad.player, button, padsJoined());
    if (what.kind != PadPress::Type) {
        typematicStop(pad.typematic);
        return what.kind == PadPress::Pause ? WebPadAction::Pause : WebPadAction::Nothing;
    }
    typeRealKey(what.key);
    typematicPress(pad.typematic, what.key, held, TypematicTime::clock::now());
    return WebPadAction::Nothing;
}

WebPadAction buttonDown(WebPad& pad, const WebPadEvent& event) {
    if (pad.player == 0) pad.player = freePlayer();
    if (pad.player == 0) return WebPadAction::Nothing;  // two play already
    auto button = standardButton(event.button);
    if (!button) {
        typematicStop(pad.typematic);
        return WebPadAction::Nothing;
    }
    button = movedPadButton(*button);
    const int64_t now = steadyMilliseconds(TypematicTime::clock::now());
    if (padBackButton(pad.back, *button, true, now)) {
        typeEsc(pad);
        return WebPadAction::Nothing;
    }
    if (*button == PadButton::Back || (*button == PadButton::Start && pad.back.backSince)) {
        typematicStop(pad.typematic);
        return WebPadAction::Nothing;
    }
    return press(pad, *button, event.button);
}

void buttonUp(WebPad& pad, const WebPadEvent& event) {
    typematicRelease(pad.typematic, event.button);
    if (const auto button = standardButton(event.button)) {
        padBackButton(pad.back, movedPadButton(*button), false, 0);
    }
}

WebPadAction stickMoved(WebPad& pad, const WebPadEvent& event) {
    if (pad.player == 0) return WebPadAction::Nothing;
    const auto direction = stickDirection(event.x, event.y, pad.stick);
    if (direction == pad.stick) return WebPadAction::Nothing;
    if (pad.stick) typematicRelease(pad.typematic, STICK_HELD);
    pad.stick = direction;
    return direction ? press(pad, *direction, STICK_HELD) : WebPadAction::Nothing;
}

void queue(const WebPadEvent& event) {
    webPads.events.push_back(event);
}

}  // namespace

void openWebPads() {
    webPads = freshPads();
}

void closeWebPads() {
    webPads = freshPads();
}

WebPadAction pumpWebPads() {
    WebPadAction action = WebPadAction::Nothing;
    std::vector<WebPadEvent> events;
    events.swap(webPads.events);
    for (const WebPadEvent& event : events) {
        WebPad* pad = padOf(event);
        if (!pad) continue;
        switch (event.kind) {
            case WebPadEvent::Button:
                if (!event.down) {
                    buttonUp(*pad, event);
                } else if (buttonDown(*pad, event) == WebPadAction::Pause) {
                    action = WebPadAction::Pause;
                }
                break;
            case WebPadEvent::Stick:
                if (stickMoved(*pad, event) == WebPadAction::Pause) action = WebPadAction::Pause;
                break;
            case WebPadEvent::Gone:
                // Its place is free; the pad, if it comes back, joins again with a button.
                *pad = WebPad{};
                break;
        }
    }
    const TypematicTime now = TypematicTime::clock::now();
    auto repeat = [now](WebPad& pad) {
        while (auto key = typematicRepeat(pad.typematic, now)) typeRealKey(*key);
        if (padBackHeld(pad.back, steadyMilliseconds(now))) typeEsc(pad);
    };
    std::for_each(webPads.browser.begin(), webPads.browser.end(), repeat);
    std::for_each(webPads.touch.begin(), webPads.touch.end(), repeat);
    return action;
}

bool pumpWebPadsPaused() {
    bool goOn = false;
    std::vector<WebPadEvent> events;
    events.swap(webPads.events);
    for (const WebPadEvent& event : events) {
        WebPad* pad = padOf(event);
        if (!pad) continue;
        if (event.kind == WebPadEvent::Button && event.down) goOn = true;
        if (event.kind == WebPadEvent::Button && !event.down) buttonUp(*pad, event);
        if (event.kind == WebPadEvent::Stick) {
            // A stick let go of stops its repeat; one pushed types nothing during the pause.
            const auto direction = stickDirection(event.x, event.y, pad->stick);
            if (pad->stick && direction != pad->stick) typematicRelease(pad->typematic, STICK_HELD);
            pad->stick = direction;
        }
        if (event.kind == WebPadEvent::Gone) *pad = WebPad{};
    }
    return goOn;
}

std::optional<TypematicTime> nextWebPadRepeat() {
    std::optional<TypematicTime> next;
    auto earliest = [&next](const WebPad& pad) {
        std::optional<TypematicTime> back;
        if (const auto due = padBackDue(pad.back)) back = steadyTime(*due);
        for (auto due : {typematicNextRepeat(pad.typematic), back}) {
            if (due && (!next || *due < *next)) next = due;
        }
    };
    std::for_each(webPads.browser.begin(), webPads.browser.end(), earliest);
    std::for_each(webPads.touch.begin(), webPads.touch.end(), earliest);
    return next;
}

void delayWebPadRepeats(std::chrono::steady_clock::duration stood) {
    const auto delay = [stood](WebPad& pad) {
        typematicDelay(pad.typematic, stood);
        if (pad.back.backSince) {
            *pad.back.backSince +=
                std::chrono::duration_cast<std::chrono::milliseconds>(stood).count();
        }
    };
    std::for_each(webPads.browser.begin(), webPads.browser.end(), delay);
    std::for_each(webPads.touch.begin(), webPads.touch.end(), delay);
}

// ---- what page.js calls ---------------------------------------------------------------------

// A button of the browser's gamepad `pad` (its index) went down or up, by its standard number.
extern "C" EMSCRIPTEN_KEEPALIVE void grall_gamepad_button(int pad, int button, int down) {
    queue({WebPadEvent::Button, false, pad, button, down != 0});
}

// The left stick of the browser's gamepad `pad`, each axis from -32768 to 32767, y downward.
extern "C" EMSCRIPTEN_KEEPALIVE void grall_gamepad_stick(int pad, int x, int y) {
    queue({WebPadEvent::Stick, false, pad, 0, false, x, y});
}

// The browser's gamepad `pad` was unplugged.
extern "C" EMSCRIPTEN_KEEPALIVE void grall_gamepad_gone(int pad) {
    queue({WebPadEvent::Gone, false, pad});
}

// A button of the page's on-screen pad of `player` (1 or 2), by its standard number.
extern "C" EMSCRIPTEN_KEEPALIVE void grall_touch_button(int player, int button, int down) {
    queue({WebPadEvent::Button, true, player, button, down != 0});
}

// The player of the browser's gamepad `pad`, 0 until it joined: the page shows it.
extern "C" EMSCRIPTEN_KEEPALIVE int grall_gamepad_player(int pad) {
    return pad >= 0 && pad < BROWSER_PADS ? webPads.browser[pad].player : 0;
}

// What the game is doing as the pads see it (PadScreen's order): the page shows the second
// on-screen pad in two-player games and labels the buttons.
extern "C" EMSCRIPTEN_KEEPALIVE int grall_pad_screen() {
    return static_cast<int>(platform.padWatch.screen);
}

// The key that the button (standard number) of `player`'s pad types now, as the page labels it:
// "" for none, "Pause" for the pause.
extern "C" EMSCRIPTEN_KEEPALIVE const char* grall_pad_label(int player, int button) {
    static std::array<char, 16> label{};
    label.fill(0);
    const auto padButton = standardButton(button);
    if (!padButton) return label.data();
    const PadPress what = padPress(platform.padWatch.screen, player, *padButton, padsJoined());
    const auto put = [](const char* text) {
        for (size_t i = 0; text[i] && i + 1 < label.size(); ++i) label[i] = text[i];
    };
    // Back is Esc only held a second (or with Start), on every screen.
    if (*padButton == PadButton::Back) {
        put("Esc (hold)");
    } else if (what.kind == PadPress::Pause) {
        put("Pause");
    } else if (what.kind == PadPress::Type) {
        const TypedKey key = what.key;
        if (key.character == 0) {
            put(key.scanCode == 'H'   ? "\xE2\x86\x91"
                : key.scanCode == 'P' ? "\xE2\x86\x93"
                : key.scanCode == 'K' ? "\xE2\x86\x90"
                                      : "\xE2\x86\x92");
        } else if (key.character == KEY_ENTER) {
            put("Enter");
        } else if (key.character == KEY_ESC) {
            put("Esc");
        } else if (key.character == ' ') {
            put("Space");
        } else {
            const char text[2] = {static_cast<char>(std::toupper(key.character)), 0};
            put(text);
        }
    }
    return label.data();
}
