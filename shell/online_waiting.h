#pragma once
// The picture a window shows while an online session waits for the other side: the lines of the
// wait in the game's own lettering and palette, on a screen of its own that no game screen uses.
#include <string>
#include <vector>

// Draws on the visible screen and sets the game's palette; the session puts back what was there.
void drawOnlineWaiting(const std::vector<std::string>& lines);
