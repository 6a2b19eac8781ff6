/*
 * One key repeats at a time: a new press replaces it, and callers supply the time.
 */
#include "shell/platform/machine/typematic.h"

void typematicPress(Typematic& typematic, TypedKey key, int heldKey, TypematicTime now) {
    typematic.repeating = true;
    typematic.key = key;
    typematic.heldKey = heldKey;
    typematic.nextRepeat = now + TYPEMATIC_DELAY;
}

void typematicStop(Typematic& typematic) {
    typematic.repeating = false;
}

void typematicRelease(Typematic& typematic, int heldKey) {
    // Releasing an older key leaves the newer one repeating.
    if (heldKey == typematic.heldKey) typematic.repeating = false;
}

std::optional<TypedKey> typematicRepeat(Typematic& typematic, TypematicTime now) {
    if (!typematic.repeating || now < typematic.nextRepeat) return std::nullopt;
    // Stepping from the due time, not from now, keeps late repeats: 600 ms after a press, two
    // calls give those due at 500 and 591.743 ms.
    typematic.nextRepeat += TYPEMATIC_INTERVAL;
    return typematic.key;
}

std::optional<TypematicTime> typematicNextRepeat(const Typematic& typematic) {
    if (!typematic.repeating) return std::nullopt;
    return typematic.nextRepeat;
}

void typematicDelay(Typematic& typematic, std::chrono::steady_clock::duration stood) {
    typematic.nextRepeat += stood;
}
