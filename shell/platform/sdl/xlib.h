#pragma once
// The SDL window's X connection, where SDL drives X11: what Xlib would otherwise do on its own when
// the display goes away or the window is destroyed from outside, and the little of X that SDL does
// not tell (is a window manager running; may events be waiting). Elsewhere (Wayland, a console)
// these do nothing and answer as if they did not know.
//
// Called by the SDL window as it opens and closes, and by the SDL backend's waits.
#include <SDL.h>

#include <string>

// Installs the program's own handlers on the window's X connection:
// - a lost connection (the X server ended or was killed) ends the program at once, from inside
//   Xlib, with the one line "grall: the display connection was lost" and exit status 1: nothing of
//   SDL may run over a dead connection, and Xlib's own handler would exit through the static
//   destructors, which close the window over it and hang;
// - an X error (the window destroyed by another client, or any other) is remembered instead of
//   Xlib's dump of six lines and exit; xConnectionFault gives it as one line.
void guardXConnection(SDL_Window* window);
// The first of these, before SDL opens the display: a connection lost while the window is being
// opened ends the program the same way.
void guardXConnectionLoss();
// From now on X errors are ignored (the window is being closed, and may be gone already); the
// lost connection stays guarded until the handlers are put back.
void ignoreXErrors();
// Waits until the X server has answered every request sent: its errors come now, to the
// program's handler, not later to the handler SDL puts back as it closes the display.
void syncXConnection();
// Puts Xlib's handler of a lost connection back, once SDL has closed the display (SDL puts back
// the error handler it found itself).
void releaseXConnection();

// The first X error since guardXConnection, or that another client destroyed the window, as one
// line; empty while all is well.
std::string xConnectionFault();
// An SDL_SYSWMEVENT: notes that another client destroyed the window.
void noteXEvent(const SDL_SysWMmsg& message);

// The X connection's socket, or -1 when SDL does not drive X11.
int xConnectionSocket();
// Xlib holds events it has read but SDL has not taken yet.
bool xEventsQueued();
// A window manager (one that follows the desktop's conventions, _NET_SUPPORTING_WM_CHECK) runs
// on the window's screen; true when it cannot be told.
bool windowManagerRunning();
