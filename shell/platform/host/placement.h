#pragma once
// Where the window stood when the game last ended, for the next start: window.ini, a small text
// file of the port's own beside Defaults.set, which the game itself never reads.
//
// Called by the SDL backend as the window opens (readPlacement) and as it closes (savePlacement).
#include <string>
#include <string_view>

struct WindowPlacement {
    bool known = false;  // false: the window opens at its default size, centred
    int x = 0;
    int y = 0;
    int width = 0;  // the window's size when not in full screen
    int height = 0;
    bool fullScreen = false;
    bool operator==(const WindowPlacement&) const = default;
};

constexpr std::string_view PLACEMENT_FILE = "window.ini";

// A comment, then lines x=, y=, width=, height= and fullscreen= (0 or 1).
std::string formatPlacement(const WindowPlacement& placement);
// Lines NAME=VALUE as formatPlacement writes them; blank lines, lines starting with # and unknown
// names are skipped. Known only when x, y, width and height are all whole numbers, the size above
// 0: anything else opens the window as if there were no file.
WindowPlacement parsePlacement(std::string_view text);

// From the data folder: nothing known when there is no such file or it cannot be read.
WindowPlacement readPlacement();
// Into the data folder, as writeDataFile writes; a failure is a note on standard error, since the
// game has ended by then and a run's status is the game's.
void savePlacement(const WindowPlacement& placement);
