#pragma once
#include <chrono>
#include <optional>

#include "shell/platform/machine/typematic.h"
// The web backend's keyboard: the canvas's key events as the PC's keyboard would type them, with
// the PC's typematic repeat. The browser calls in between the game's yields; its events wait here
// until the game looks at the keyboard (pumpWebKeyboard), as a window's events wait in its queue.
//
// Called by the page's script (library_grall.js) for each key event, and by the web backend as it
// pumps its events.

// What the page asked of the backend besides keys.
enum class WebCommand { Nothing, Screenshot, Pause };

// Listens to the canvas's keys (and its loss of focus, which lets every key go).
void openWebKeyboard();
void closeWebKeyboard();
// Types the keys that came since the last call, and the repeats due; the command asked for, if any.
WebCommand pumpWebKeyboard();

// During a pause: lets go of the keys released and takes the screenshots asked for; true when a
// game key (or Pause) went down, which ends the pause without typing it.
bool pumpWebKeyboardPaused(bool& screenshot);
std::optional<TypematicTime> nextWebKeyboardRepeat();
void delayWebKeyboardRepeat(std::chrono::steady_clock::duration stood);
