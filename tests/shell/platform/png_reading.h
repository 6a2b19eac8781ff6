#pragma once
// Reads back an 8-bit palette PNG as the screenshots are written: the pixel indices and the
// palette, or an empty picture when the file is not such a PNG.
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

struct IndexedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;                  // one palette index per pixel
    std::vector<std::array<uint8_t, 3>> palette;  // 8-bit red, green, blue
};

inline IndexedPicture readIndexedPng(const std::filesystem::path& file) {
    IndexedPicture picture;
    // volatile, as a local that setjmp returns to must be; without it GCC with the sanitizers sees
    // a use after fclose on the way back from libpng's longjmp.
    FILE* volatile in = std::fopen(file.c_str(), "rb");
    if (!in) return picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return IndexedPicture{};
    }
    png_init_io(png, in);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return picture;
    }
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i) {
        picture.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
    int width = static_cast<int>(png_get_image_width(png, info));
    int height = static_cast<int>(png_get_image_height(png, info));
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        png_read_row(png, pixels.data() + static_cast<size_t>(y) * width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    picture.width = width;
    picture.height = height;
    picture.pixels = std::move(pixels);
    return picture;
}
