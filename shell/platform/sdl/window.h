#pragma once
// The SDL backend's window: the visible screen through the palette, enlarged with even, sharp
// pixels and the shape of a 4:3 monitor (or square pixels), letterboxed in black.
//
// Called by the SDL backend (sdl/backend.cpp) as it opens and closes and at every look
// (showScreen).
#include <SDL.h>

#include <string>

#include "shell/platform/host/placement.h"
#include "shell/platform/host/platform.h"

// Opens the window and its renderer where it stood last time (or centred), at least the smallest
// size at which the picture still reads, in full screen if it was; failures end the program,
// having closed what was opened. With no display to show it on (SDL fell back to its offscreen or
// dummy driver without being asked), that is a failure suggesting --video none.
void openSdlWindow(bool squarePixels, const WindowPlacement& placement, WindowIconSource icon);
// Closes the window and SDL's video. Safe to call when nothing is open.
void closeSdlWindow();
SDL_Window* sdlWindowHandle();
// Draws what differs between the visible screen (through the current palette) and what the window
// shows, or all of it when `whole` (the window itself changed). False when nothing differed and
// nothing was drawn.
bool presentSdlScreen(bool whole);
// Full screen and back: through the window manager, or without one by covering the display with
// the window itself (X11 leaves full screen to the window manager).
void toggleSdlFullScreen();
// After a window event: where the window stands when not in full screen, for the next start.
void followSdlWindowPlacement();
WindowPlacement sdlWindowPlacement();
void setSdlWindowTitle(const std::string& title);
// A word drawn over the picture in the window ("paused"), "" for none; the game's screen, its
// screenshots and digests never hold it. Shown from the next whole picture on.
void setSdlWindowBanner(const std::string& banner);
