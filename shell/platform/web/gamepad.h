#pragma once
// The page's pads: the browser's gamepads (the Gamepad API, read by page.js) and the page's own
// on-screen pads for touch screens. Both type what gamepad.h says a pad's button types, through
// typeRealKey with a typematic of each pad, as the desktop's pads do; page.js only reads the
// devices and calls the functions below (grall_gamepad_*, grall_touch_button), which queue what
// came until the game looks (pumpWebPads), as a window's events wait in its queue.
#include <chrono>
#include <optional>

#include "shell/platform/machine/typematic.h"

void openWebPads();
void closeWebPads();

// What the pads' buttons asked for besides keys.
enum class WebPadAction { Nothing, Pause };

// Types what the buttons pressed since the last call type, and the repeats due.
WebPadAction pumpWebPads();
// During a pause: forgets what came, letting go of what was let go of; true when a button went
// down, which ends the pause.
bool pumpWebPadsPaused();
std::optional<TypematicTime> nextWebPadRepeat();
void delayWebPadRepeats(std::chrono::steady_clock::duration stood);
