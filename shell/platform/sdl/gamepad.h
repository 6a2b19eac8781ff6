#pragma once
// The SDL backend's gamepads: SDL's game controllers, up to two of them playing. A pad joins with
// its first button and takes the first free player's place (its player light shows which); pads
// are known by SDL's instance id, so unplugging, plugging again or a third pad never mixes up the
// players. Its buttons type the keys gamepad.h gives, each pad repeating its held key as a
// keyboard does.
//
// Called by the SDL backend as it opens and closes and for each game controller event it pumps.
#include <SDL.h>

#include <chrono>
#include <optional>
#include <vector>

#include "shell/platform/machine/typematic.h"

// Starts SDL's game controllers; the pads already plugged in then come as events. Without them
// (SDL cannot start them) the game goes on with the keyboard alone.
void openSdlPads();
void closeSdlPads();

// What one of SDL's events did for the pads.
enum class SdlPadAction { NotAPadEvent, Nothing, Typed, Pause };
SdlPadAction handleSdlPadEvent(const SDL_Event& event);

// A pad is open: SDL must look at it now and then, as its events come only then.
bool sdlPadsOpen();
// Files that become readable when a pad has something to say (its device file, opened a second
// time for this), and whether every open pad has one; a pad without one is looked at every
// millisecond of the clock instead.
struct SdlPadWakers {
    std::vector<int> files;
    bool everyPad = true;
};
const SdlPadWakers& sdlPadWakers();
// Reads what the device files of the pads hold, so that they wake no one again for it.
void drainSdlPadWakers();

void typeSdlPadRepeats(TypematicTime now);
std::optional<TypematicTime> nextSdlPadRepeat();
void delaySdlPadRepeats(std::chrono::steady_clock::duration stood);
// The player of a pad (1 or 2), 0 when it has not joined, -1 when it is not open: for tests.
int sdlPadPlayer(SDL_JoystickID pad);
