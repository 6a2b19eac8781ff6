#pragma once
// The PC keyboard's typematic repeat, made by the platform for every backend, since a desktop's
// own repeat has another pace: the key pressed last repeats, first after 500 ms, then 10.9 times a
// second, until it is released or another key goes down.
//
// Called by the backends' keyboards (SDL and web) as a key goes down or up and as they pump their
// events.
#include <chrono>
#include <optional>

#include "shell/platform/machine/keyboard.h"

using TypematicTime = std::chrono::steady_clock::time_point;
constexpr std::chrono::milliseconds TYPEMATIC_DELAY{500};
constexpr std::chrono::microseconds TYPEMATIC_INTERVAL{91743};

struct Typematic {
    bool repeating = false;
    TypedKey key{};
    int heldKey = 0;  // the backend's code of the physical key that typed it
    TypematicTime nextRepeat{};
};

// The key was typed at `now` by the physical key heldKey, which is still down: it repeats.
void typematicPress(Typematic& typematic, TypedKey key, int heldKey, TypematicTime now);
// Another key went down without typing a key of its own: nothing repeats.
void typematicStop(Typematic& typematic);
// A physical key went up: the repeat stops if it was the repeating one.
void typematicRelease(Typematic& typematic, int heldKey);
// The next repeat due by `now`, if any; call until it gives none.
std::optional<TypedKey> typematicRepeat(Typematic& typematic, TypematicTime now);
// When the next repeat is due, if a key repeats: a backend waiting for events wakes then.
std::optional<TypematicTime> typematicNextRepeat(const Typematic& typematic);
// The PC stood still for this long (a pause): the repeat goes on where it stood.
void typematicDelay(Typematic& typematic, std::chrono::steady_clock::duration stood);
