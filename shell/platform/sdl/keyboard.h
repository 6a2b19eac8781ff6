#pragma once
// The SDL backend's keyboard: the window's key events as the PC's keyboard would type them, with
// the PC's typematic repeat. Typed keys go to typeRealKey.
//
// Called by the SDL backend for each key event it pumps, and at every pump for the typematic
// repeat.
#include <SDL.h>

#include <chrono>
#include <optional>

#include "shell/platform/machine/typematic.h"

// What a key press meant: a key typed, one of the window's own commands, or nothing.
// Quit is Ctrl+Q, which ends the program as closing the window does.
enum class SdlKeyAction { Nothing, Typed, ToggleFullScreen, Screenshot, Pause, Quit };

void resetSdlKeyboard();
SdlKeyAction sdlKeyDown(const SDL_KeyboardEvent& key);
void sdlKeyUp(const SDL_KeyboardEvent& key);
// The text a key press typed; true when it typed a key.
bool sdlTextInput(const char* text);
// Types the repeats of the held key due by `now`.
void typeSdlRepeats(TypematicTime now);
// When the held key's next repeat is due, if one repeats.
std::optional<TypematicTime> nextSdlRepeat();
// After a pause: the held key's repeat goes on where it stood.
void delaySdlRepeats(std::chrono::steady_clock::duration stood);
// A key went down while the game was paused: it typed nothing, and neither may its text, which
// comes after the pause.
void dropSdlKeyText(const SDL_KeyboardEvent& key);
