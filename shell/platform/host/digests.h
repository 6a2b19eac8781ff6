#pragma once
// Digests of what the player sees: at every tick, a CRC-32 of the 64000 bytes of the visible
// screen and one of the 768 palette bytes, one line a tick, so that two runs can be compared
// picture by picture without keeping the pictures.
//
//   TICK SCREEN_CRC PALETTE_CRC      (the CRCs as 8 lower-case hexadecimal digits)
//   end SCREEN_CRC PALETTE_CRC       (the last line: the screen as the program ended)
//
// Called by the platform as a run with --digests starts and stops, and by the clock's hooks at
// every tick.
#include <cstdint>
#include <filesystem>
#include <string>

#include "shell/platform/machine/display.h"

uint32_t screenDigest(const FrameBuffer& screen);
uint32_t paletteDigest(const Palette& palette);

// Starts writing digests to the file; false with the reason when it cannot be created.
bool openDigests(const std::filesystem::path& file, std::string& error);
// Writes the line of this tick, once per tick, at the moment its screenshots are taken. A line
// that cannot be written ends the program as a failure, and the file is removed.
void writeTickDigest(int64_t tick);
// Writes the last line and closes the file; the reason when that failed, else "". A file whose
// write failed is removed, as a cut one must not pass for a whole one.
std::string closeDigests();
// Closes the file and removes it, when the run never began.
void discardDigests();
