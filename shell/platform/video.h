#pragma once
// The two ways of showing the visible screen: a real window, or nothing at all.
#include <memory>

#include "shell/platform/clock.h"

class VideoBackend {
  public:
    virtual ~VideoBackend() = default;
    // Handles window and keyboard events; typed keys go to typeRealKey, and closing the window ends
    // the program.
    virtual void pumpEvents() = 0;
    // Shows the visible screen through the current palette when either has changed.
    virtual void showScreen() = 0;
    // Sleeps this much real time; a window first shows what the game has drawn.
    virtual void sleep(ClockTime duration) = 0;
};

std::unique_ptr<VideoBackend> makeHeadlessVideo();
// Fails the program when no window can be opened.
std::unique_ptr<VideoBackend> makeSdlVideo(bool squarePixels);
