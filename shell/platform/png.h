#pragma once
// Screenshots: the 320x200 screen as an 8-bit palette PNG whose pixel values are the palette
// indices, each 6-bit level v written as (v << 2) | (v >> 4).
#include <filesystem>
#include <string>

#include "shell/platform/display.h"

bool writeIndexedPng(const std::filesystem::path& file, const FrameBuffer& screen,
                     const Palette& palette, std::string& error);
// Writes the next free grallNNNN.png in the folder, never replacing an older one.
bool writeNumberedScreenshot(const std::filesystem::path& folder, const FrameBuffer& screen,
                             const Palette& palette, std::filesystem::path& written,
                             std::string& error);
