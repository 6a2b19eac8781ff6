/*
 * Encodes the screen into a string by handing libpng a callback that appends its output there,
 * with libpng's errors jumping back to one setjmp that frees its structures and returns false.
 */
#include "shell/platform/host/png.h"

#include <png.h>

namespace {

// Repeats the top two of the six bits at the bottom, so 0 stays 0, 32 becomes 130 and 63 reaches
// 255.
uint8_t eightBit(uint8_t level) {
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Needed because libpng, given no flush function, falls back on its own, which takes the io
// pointer for a FILE.
void flushNothing(png_structp) {}

}  // namespace

bool encodeIndexedPng(const FrameBuffer& screen, const Palette& palette, std::string& out,
                      std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Bytes appended before an error stay in out, so its contents count only when the result is
    // true.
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
        png_write_row(png, const_cast<png_bytep>(screen.data() + ptrdiff_t{y} * SCREEN_WIDTH));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
