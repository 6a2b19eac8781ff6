#include "shell/platform/png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

uint8_t eightBit(uint8_t level) {
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

bool writePng(FILE* out, const FrameBuffer& screen, const Palette& palette, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "PNG encoding failed";
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, SCREEN_WIDTH, SCREEN_HEIGHT, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = png_color{eightBit(palette[i].red), eightBit(palette[i].green),
                               eightBit(palette[i].blue)};
    }
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        png_write_row(png, const_cast<png_bytep>(screen.data() + y * SCREEN_WIDTH));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool finish(FILE* out, bool ok, std::string& error) {
    if (std::fflush(out) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(out) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

bool writeIndexedPng(const std::filesystem::path& file, const FrameBuffer& screen,
                     const Palette& palette, std::string& error) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = writePng(out, screen, palette, error);
    return finish(out, ok, error);
}

bool writeNumberedScreenshot(const std::filesystem::path& folder, const FrameBuffer& screen,
                             const Palette& palette, std::filesystem::path& written,
                             std::string& error) {
    for (int number = 1; number <= 9999; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "grall%04d.png", number);
        std::filesystem::path file = folder / name;
        // O_EXCL: an existing screenshot is never replaced, even one written a moment ago.
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = std::strerror(errno);
            return false;
        }
        FILE* out = fdopen(fd, "wb");
        if (!out) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        bool ok = writePng(out, screen, palette, error);
        written = file;
        return finish(out, ok, error);
    }
    error = "all 9999 screenshot names are taken";
    return false;
}
