#pragma once
// The SDL backend's keyboard: the window's key events as the PC's keyboard would type them, with
// the PC's typematic repeat. Typed keys go to typeRealKey.
#include <SDL.h>

#include "shell/platform/typematic.h"

// What a key press meant: a key typed, one of the window's own commands, or nothing.
enum class SdlKeyAction { Nothing, Typed, ToggleFullScreen, Screenshot };

void resetSdlKeyboard();
SdlKeyAction sdlKeyDown(const SDL_KeyboardEvent& key);
void sdlKeyUp(const SDL_KeyboardEvent& key);
// The text a key press typed; true when it typed a key.
bool sdlTextInput(const char* text);
// Types the repeats of the held key due by `now`.
void typeSdlRepeats(TypematicTime now);
