/*
 * Turns the events of SDL's game controllers into typed keys for up to two players.
 * handleSdlPadEvent sorts the events: device events open and close entries of sdlPads, while
 * buttons and the left stick are traced to their pad by instance id and go through press, which
 * types a key, reports a pause or does nothing. A key typed by press is also given to the pad's
 * typematic, and its repeats come when the caller runs typeSdlPadRepeats, with nextSdlPadRepeat
 * telling when that is next due. A held Back button is timed along the same path and types Esc.
 * openSdlPads resets the shared state without closing anything, so closeSdlPads must run before it
 * is called again.
 */
#include "shell/platform/sdl/gamepad.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/platform/host/controls.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/gamepad.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/state.h"

namespace {

constexpr int PLAYERS = 2;
// Far more than every pad's mapping for every system (SDL's whole gamecontrollerdb.txt).
constexpr size_t PAD_MAPPINGS_MAX_BYTES = 1 << 20;
constexpr const char* PAD_MAPPINGS_VARIABLE = "SDL_GAMECONTROLLERCONFIG_FILE";
// The typematic's code of a held stick direction; a button's is its SDL number.
constexpr int STICK_HELD = 100;

// One open pad. It has no destructor: closePad gives back the controller and the device file, so
// copying the struct into the vector closes nothing.
struct SdlPad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    int player = 0;  // 0 until it joins
    Typematic typematic;
    // The direction the stick was last found in, empty at rest; stickMoved compares with it to see
    // a change.
    std::optional<PadButton> stick;
    PadBack back;
    int waker = -1;  // its device file, opened again to be waited on
};

struct SdlPads {
    // Whether SDL_InitSubSystem succeeded, so that closeSdlPads quits the subsystem just when
    // there is a start to match.
    bool started = false;
    std::vector<SdlPad> pads;
    // Derived from pads; gatherWakers must run after each change of the list.
    SdlPadWakers wakers;
};

SdlPads sdlPads;

// The pointer leads into the vector: opening or closing a pad may make it invalid, so it is not to
// be kept beyond the event at hand.
SdlPad* findPad(SDL_JoystickID id) {
    for (SdlPad& pad : sdlPads.pads) {
        if (pad.id == id) return &pad;
    }
    return nullptr;
}

// Rebuilds the list from nothing, so no closed file number stays in it. Two pads with wakers 7 and
// -1 give files {7} and everyPad false; no pads at all give no files and everyPad true.
void gatherWakers() {
    SdlPadWakers& w = sdlPads.wakers;
    w = SdlPadWakers{};
    for (const SdlPad& pad : sdlPads.pads) {
        if (pad.waker >= 0) {
            w.files.push_back(pad.waker);
        } else {
            w.everyPad = false;
        }
    }
}

int openWaker(SDL_GameController* controller) {
    const char* path = SDL_JoystickPath(SDL_GameControllerGetJoystick(controller));
    if (!path || !*path) return -1;
    // Without O_NONBLOCK the read loop of drainSdlPadWakers would hang once the device has nothing
    // more. A failed open gives -1, which the pad keeps as having no waker.
    return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

void openPad(int deviceIndex) {
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // The same pad can come here twice, from addMappingsFrom and from SDL's own event for it. SDL
    // counts the opens, so the second one must be given back.
    if (findPad(id)) {
        SDL_GameControllerClose(controller);  // open already: the reference taken again goes
        return;
    }
    SdlPad pad;
    pad.controller = controller;
    pad.id = id;
    pad.waker = openWaker(controller);
    // SDL may have numbered the pad by itself; -1 takes that away until join gives it a place.
    SDL_GameControllerSetPlayerIndex(controller, -1);
    sdlPads.pads.push_back(pad);
    gatherWakers();
}

// Closing a pad also drops its player number and its held key. If player 1 is unplugged, player 2
// stays 2 and the next pad to join becomes 1. An id that is not open is ignored.
void closePad(SDL_JoystickID id) {
    auto& pads = sdlPads.pads;
    auto pad = std::find_if(pads.begin(), pads.end(), [id](const SdlPad& p) { return p.id == id; });
    if (pad == pads.end()) return;
    if (pad->waker >= 0) close(pad->waker);
    SDL_GameControllerClose(pad->controller);
    pads.erase(pad);
    gatherWakers();
}

int padsJoined() {
    return static_cast<int>(std::count_if(sdlPads.pads.begin(), sdlPads.pads.end(),
                                          [](const SdlPad& pad) { return pad.player != 0; }));
}

// The first player's place no pad holds, or 0.
int freePlayer() {
    for (int player = 1; player <= PLAYERS; ++player) {
        if (std::none_of(sdlPads.pads.begin(), sdlPads.pads.end(),
                         [player](const SdlPad& pad) { return pad.player == player; })) {
            return player;
        }
    }
    return 0;
}

// Gives the pad a place if it has none, and tells whether it plays. A pad refused because both
// places are taken keeps player 0 and tries again at its next button.
bool join(SdlPad& pad) {
    if (pad.player != 0) return true;
    pad.player = freePlayer();
    if (pad.player == 0) return false;  // two play already
    // SDL counts players from 0, so player 1 is index 0.
    SDL_GameControllerSetPlayerIndex(pad.controller, pad.player - 1);
    return true;
}

// Buttons without a PadButton give nullopt; buttonDown still lets them join the pad and end a
// repeat.
std::optional<PadButton> padButton(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return PadButton::A;
        case SDL_CONTROLLER_BUTTON_B:
            return PadButton::B;
        case SDL_CONTROLLER_BUTTON_X:
            return PadButton::X;
        case SDL_CONTROLLER_BUTTON_Y:
            return PadButton::Y;
        case SDL_CONTROLLER_BUTTON_BACK:
            return PadButton::Back;
        case SDL_CONTROLLER_BUTTON_START:
            return PadButton::Start;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return PadButton::Up;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return PadButton::Down;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return PadButton::Left;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return PadButton::Right;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return PadButton::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return PadButton::RightShoulder;
        default:
            return std::nullopt;
    }
}

// Asks padPress what the button means on the current screen for this player, then carries it out.
// The code in held is what the later release must name to end the repeat.
SdlPadAction press(SdlPad& pad, PadButton button, int held) {
    const PadPress what = padPress(platform.padWatch.screen, pad.player, button, padsJoined());
    if (what.kind != PadPress::Type) {
        // A press that types nothing still ends the repeat of the key held before it.
        typematicStop(pad.typematic);
        return what.kind == PadPress::Pause ? SdlPadAction::Pause : SdlPadAction::Nothing;
    }
    // The first key is typed at once; typematicPress then starts the clock for those that
    // typeSdlPadRepeats types.
    typeRealKey(what.key);
    typematicPress(pad.typematic, what.key, held, TypematicTime::clock::now());
    return SdlPadAction::Typed;
}

// PadBack counts in whole milliseconds, so the fraction is cut off: 1500.9 ms becomes 1500. A due
// time of 1500 turned back by steadyTime is exactly 1500 ms, and a wake at that moment reads as
// 1500 again, not 1499.
int64_t steadyMilliseconds(TypematicTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TypematicTime steadyTime(int64_t milliseconds) {
    return TypematicTime(std::chrono::milliseconds(milliseconds));
}

// Back types Esc only held for a second or with Start: with neither it is no key at all.
void typeEsc(SdlPad& pad) {
    typematicStop(pad.typematic);
    typeRealKey(TypedKey{KEY_ESC, 0});
}

SdlPadAction buttonDown(const SDL_ControllerButtonEvent& event) {
    SdlPad* pad = findPad(event.which);
    auto button = padButton(event.button);
    // Joining comes before the button is looked at, so any button takes a place, even one that
    // types nothing.
    if (!pad || !join(*pad)) return SdlPadAction::Nothing;
    if (!button) {
        typematicStop(pad->typematic);
        return SdlPadAction::Nothing;
    }
    // buttonUp moves the button in the same way, so that padBackButton is told of the same button
    // going down and up.
    button = movedPadButton(*button);
    const int64_t now = steadyMilliseconds(TypematicTime::clock::now());
    if (padBackButton(pad->back, *button, true, now)) {
        typeEsc(*pad);
        return SdlPadAction::Typed;
    }
    // Back by itself types nothing yet: typeSdlPadRepeats types Esc once it has been held long
    // enough. Start while Back is down is kept from press too, so it does not act as a plain
    // Start.
    if (*button == PadButton::Back || (*button == PadButton::Start && pad->back.backSince)) {
        typematicStop(pad->typematic);
        return SdlPadAction::Nothing;
    }
    // The raw SDL number is passed, not the moved button, because buttonUp releases by the raw
    // number.
    return press(*pad, *button, event.button);
}

void buttonUp(const SDL_ControllerButtonEvent& event) {
    SdlPad* pad = findPad(event.which);
    if (!pad) return;
    typematicRelease(pad->typematic, event.button);
    if (const auto button = padButton(event.button)) {
        padBackButton(pad->back, movedPadButton(*button), false, 0);
    }
}

SdlPadAction stickMoved(const SDL_ControllerAxisEvent& event) {
    SdlPad* pad = findPad(event.which);
    // The stick does not make a pad join, so one that merely drifts takes no player's place.
    if (!pad || pad->player == 0) return SdlPadAction::Nothing;
    if (event.axis != SDL_CONTROLLER_AXIS_LEFTX && event.axis != SDL_CONTROLLER_AXIS_LEFTY) {
        return SdlPadAction::Nothing;
    }
    // The event carries one axis, but a direction needs both, so the current pair is read from the
    // controller.
    const int x = SDL_GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_LEFTX);
    const int y = SDL_GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_LEFTY);
    const auto direction = stickDirection(x, y, pad->stick);
    // A moving stick sends many events; without this test each of them would type the key again.
    if (direction == pad->stick) return SdlPadAction::Nothing;
    // Going from Left to Up releases the old key and then presses the new one under the same code;
    // going back to rest just releases.
    if (pad->stick) typematicRelease(pad->typematic, STICK_HELD);
    pad->stick = direction;
    return direction ? press(*pad, *direction, STICK_HELD) : SdlPadAction::Nothing;
}

// A joystick SDL cannot take as a game controller is said once: without a mapping its buttons
// mean nothing.
void noteUnknownPad(int deviceIndex) {
    if (SDL_IsGameController(deviceIndex)) return;
    const char* name = SDL_JoystickNameForIndex(deviceIndex);
    // The name is the device's own: quoted as any outside text.
    std::fprintf(stderr,
                 "grall: the pad '%s' has no game controller mapping; give one in a "
                 "gamecontrollerdb.txt named by SDL_GAMECONTROLLERCONFIG_FILE\n",
                 name ? shownText(name).c_str() : "?");
}

// The mappings of the file SDL_GAMECONTROLLERCONFIG_FILE names, read as every input file is: a
// regular file, of a bounded length. One that cannot be read is said in one line, and the pads
// play without it.
void addMappingsFrom(const std::filesystem::path& file) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readRegularFile(file, PAD_MAPPINGS_MAX_BYTES, bytes, error)) {
        std::fprintf(
            stderr,
            "grall: cannot read the pad mappings %s (%s): %s; the pads go on without them\n",
            shownPath(file).c_str(), PAD_MAPPINGS_VARIABLE, error.c_str());
        return;
    }
    // SDL makes no stream of zero bytes, so an empty file would otherwise be reported as a
    // failure.
    if (bytes.empty()) return;
    // The cast fits, as the file is at most 1048576 bytes. The last argument has SDL free the
    // stream; bytes must live until the call returns.
    if (SDL_GameControllerAddMappingsFromRW(
            SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1) < 0) {
        std::fprintf(
            stderr,
            "grall: cannot take the pad mappings %s (%s): %s; the pads go on without them\n",
            shownPath(file).c_str(), PAD_MAPPINGS_VARIABLE, shownText(SDL_GetError()).c_str());
        return;
    }
    // The pads plugged in already that the mappings made game controllers play too.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // Pads that are open already are sorted out by openPad.
        if (SDL_IsGameController(i)) openPad(i);
    }
}

}  // namespace

void openSdlPads() {
    sdlPads = SdlPads{};
    // Pads play while the window has no focus too (no window manager, a second screen).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL would open the mappings file itself as the controllers start, waiting on a FIFO and
    // reading any length: the game reads it, and hands SDL the bytes.
    const char* named = std::getenv(PAD_MAPPINGS_VARIABLE);
    const std::string mappings = named ? named : "";
    // This must be set before SDL_InitSubSystem, where SDL reads it. An environment variable of
    // the same name wins over a hint of lower priority, hence the override.
    SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLERCONFIG_FILE, "", SDL_HINT_OVERRIDE);
    sdlPads.started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (sdlPads.started && !mappings.empty()) addMappingsFrom(mappings);
}

// The controllers are closed while their subsystem still runs. Each closePad takes one entry away,
// which ends the loop.
void closeSdlPads() {
    while (!sdlPads.pads.empty()) closePad(sdlPads.pads.back().id);
    if (sdlPads.started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    sdlPads = SdlPads{};
}

// In SDL's two added events, which is a device index; in the removed, button and axis events it is
// the instance id that findPad and closePad expect.
SdlPadAction handleSdlPadEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_JOYDEVICEADDED:
            noteUnknownPad(event.jdevice.which);
            return SdlPadAction::Nothing;
        case SDL_CONTROLLERDEVICEADDED:
            openPad(event.cdevice.which);
            return SdlPadAction::Nothing;
        case SDL_CONTROLLERDEVICEREMOVED:
            closePad(event.cdevice.which);
            return SdlPadAction::Nothing;
        case SDL_CONTROLLERBUTTONDOWN:
            return buttonDown(event.cbutton);
        case SDL_CONTROLLERBUTTONUP:
            buttonUp(event.cbutton);
            return SdlPadAction::Nothing;
        case SDL_CONTROLLERAXISMOTION:
            return stickMoved(event.caxis);
        default:
            return SdlPadAction::NotAPadEvent;
    }
}

bool sdlPadsOpen() {
    return !sdlPads.pads.empty();
}

// The reference stays good, but opening or closing a pad replaces what it holds.
const SdlPadWakers& sdlPadWakers() {
    return sdlPads.wakers;
}

void drainSdlPadWakers() {
    char buffer[512];
    for (int file : sdlPads.wakers.files) {
        // The loop ends at 0 or -1, thus also when a pad was just unplugged. The bytes are thrown
        // away, as the events themselves come through SDL.
        while (read(file, buffer, sizeof buffer) > 0) {
        }
    }
}

void typeSdlPadRepeats(TypematicTime now) {
    for (SdlPad& pad : sdlPads.pads) {
        while (auto key = typematicRepeat(pad.typematic, now)) typeRealKey(*key);
        // Back reaching its time shows up as no SDL event, so it is looked for here along with the
        // repeats.
        if (padBackHeld(pad.back, steadyMilliseconds(now))) typeEsc(pad);
    }
}

// The earliest of all the pads' repeats and Back times, or empty when nothing is waiting. With a
// repeat due at 500 ms and another pad's Back at 300 ms it gives 300.
std::optional<TypematicTime> nextSdlPadRepeat() {
    std::optional<TypematicTime> next;
    for (const SdlPad& pad : sdlPads.pads) {
        std::optional<TypematicTime> back;
        if (const auto due = padBackDue(pad.back)) back = steadyTime(*due);
        for (auto due : {typematicNextRepeat(pad.typematic), back}) {
            if (due && (!next || *due < *next)) next = due;
        }
    }
    return next;
}

// Moves both clocks of each pad on, so that the time in stood does not count as holding. A Back
// pressed at 1000 ms with 2500 ms stood counts as pressed at 3500.
void delaySdlPadRepeats(std::chrono::steady_clock::duration stood) {
    for (SdlPad& pad : sdlPads.pads) {
        typematicDelay(pad.typematic, stood);
        if (pad.back.backSince) {
            *pad.back.backSince +=
                std::chrono::duration_cast<std::chrono::milliseconds>(stood).count();
        }
    }
}

int sdlPadPlayer(SDL_JoystickID id) {
    const SdlPad* pad = findPad(id);
    return pad ? pad->player : -1;
}
