#pragma once
// Screenshots: the 320x200 screen as an 8-bit palette PNG whose pixel values are the palette
// indices, each 6-bit level v written as (v << 2) | (v >> 4). A screenshot is a new file that
// appears whole (writeNewFile): it never replaces a file, and a failed one leaves nothing.
//
// Called by the screenshots due at their tick (--screenshot) and by a backend's screenshot key (F12
// in the window).
#include <filesystem>
#include <string>

#include "shell/platform/machine/display.h"

// The picture's PNG bytes, in memory, so that a file gets them in one piece or not at all. The
// desktop encodes with libpng (png.cpp); the page, built without it, stores the picture
// uncompressed (web/png.cpp). False with the reason when encoding failed.
bool encodeIndexedPng(const FrameBuffer& screen, const Palette& palette, std::string& bytes,
                      std::string& error);

// False with the reason when the file cannot be written or is there already.
bool writeIndexedPng(const std::filesystem::path& file, const FrameBuffer& screen,
                     const Palette& palette, std::string& error);
// Writes the next free grallNNNN.png in the folder.
bool writeNumberedScreenshot(const std::filesystem::path& folder, const FrameBuffer& screen,
                             const Palette& palette, std::filesystem::path& written,
                             std::string& error);
