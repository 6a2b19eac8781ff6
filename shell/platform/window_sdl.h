#pragma once
// The SDL backend's window: the visible screen through the palette, enlarged with even, sharp
// pixels and the shape of a 4:3 monitor (or square pixels), letterboxed in black.
#include <string_view>

// Opens the window and its renderer; failures end the program, having closed what was opened.
void openSdlWindow(bool squarePixels);
// Closes the window and SDL. Safe to call when nothing is open.
void closeSdlWindow();
// Draws what differs between the visible screen (through the current palette) and what the window
// shows, or all of it when `whole` (the window itself changed). False when nothing differed and
// nothing was drawn.
bool presentSdlScreen(bool whole);
void toggleSdlFullScreen();
// The window's title: the game's name, then the note when there is one.
void setSdlWindowNote(std::string_view note);
