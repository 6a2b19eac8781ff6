#pragma once
// PNG files for the art tools: reading a paint program's picture, writing contact sheets and
// strips of frames.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/platform/machine/display.h"

struct PngImage {
    int width = 0;
    int height = 0;
    // A palette image read as one: the pixel values, row by row. Otherwise empty.
    std::vector<uint8_t> indices;
    // Every image: red, green, blue, alpha (8 bits each) per pixel, row by row.
    std::vector<uint8_t> rgba;
};

bool readPng(const std::filesystem::path& file, PngImage& image, std::string& error);

// An 8-bit palette image in this palette (6-bit levels v written as (v << 2) | (v >> 4)); with
// transparentZero, entry 0 is marked fully transparent so paint programs show it as such.
bool writePalettePng(const std::filesystem::path& file, int width, int height,
                     const std::vector<uint8_t>& pixels, const Palette& palette,
                     bool transparentZero, std::string& error);
// A true-colour image, 3 bytes per pixel.
bool writeRgbPng(const std::filesystem::path& file, int width, int height,
                 const std::vector<uint8_t>& rgb, std::string& error);
// A true-colour image with alpha, 4 bytes per pixel.
bool writeRgbaPng(const std::filesystem::path& file, int width, int height,
                  const std::vector<uint8_t>& rgba, std::string& error);

// A palette level as 8 bits.
uint8_t eightBitLevel(uint8_t level);
