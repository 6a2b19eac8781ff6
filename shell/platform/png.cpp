/*
 * Turns the screen and its palette into a PNG held in a string, then hands the finished bytes to
 * writeNewFile. Both writers share the encoder, so an encoding failure leaves the disk untouched.
 * One writes to a given name, the other searches for a free numbered one.
 */
#include "shell/platform/png.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>

#include "shell/platform/files.h"

namespace {

// Copying the top two bits into the bottom spreads 0 to 63 over the full 0 to 255: 63 gives 252 |
// 3 = 255, where a plain shift would stop at 252. Levels must not exceed 63.
uint8_t eightBit(uint8_t level) {
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// The string needs no flushing, but libpng given a null here would use its own flush, which takes
// the io pointer for a FILE.
void flushNothing(png_structp) {}

// The whole picture in memory first: the file then gets it in one piece, or not at all.
bool encodePng(const FrameBuffer& screen, const Palette& palette, std::string& out,
               std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // With no error handler of ours, libpng reports a failure in any later call by jumping back
    // here, with setjmp then nonzero. What out holds by then is incomplete and must not be used.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "PNG encoding failed";
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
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

}  // namespace

bool writeIndexedPng(const std::filesystem::path& file, const FrameBuffer& screen,
                     const Palette& palette, std::string& error) {
    std::string bytes;
    return encodePng(screen, palette, bytes, error) && writeNewFile(file, bytes, error);
}

bool writeNumberedScreenshot(const std::filesystem::path& folder, const FrameBuffer& screen,
                             const Palette& palette, std::filesystem::path& written,
                             std::string& error) {
    std::string bytes;
    if (!encodePng(screen, palette, bytes, error)) return false;
    for (int number = 1; number <= 9999; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "grall%04d.png", number);
        std::filesystem::path file = folder / name;
        struct stat taken {};
        // lstat also counts a dangling symbolic link as taken. With 0001 and 0003 present, 0002 is
        // chosen.
        if (lstat(file.c_str(), &taken) == 0) continue;
        // Never replacing a file, even one that appeared a moment ago.
        bool alreadyThere = false;
        if (writeNewFile(file, bytes, error, &alreadyThere)) {
            written = file;
            return true;
        }
        // Only a name taken since the lstat moves on to the next number; any other failure, such
        // as a full disk, ends the search with writeNewFile's error.
        if (!alreadyThere) return false;
    }
    error = "all 9999 screenshot names are taken";
    return false;
}
