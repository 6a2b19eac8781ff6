/*
 * Reads and writes PNG files through libpng. The public functions open the file and own the libpng
 * structures, while decodePng and encodePng make the calls that can fail. A libpng fault runs
 * keepError, which stores the message in the caller's error string and jumps back to the setjmp in
 * one of those two; it returns false and the structures are then destroyed in the normal way. The
 * three write functions differ only in the WriteFormat they hand to writePng.
 */
#include "tools/png_files.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// libpng reports a fault by calling this and never returning; the message is kept for the caller.
void keepError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message;
    png_longjmp(png, 1);
}

// Passed so that libpng does not print its warnings to stderr, as its default handler does.
void ignoreWarning(png_structp, png_const_charp) {}

struct FileCloser {
    // The result of fclose is lost here, which is why writePng flushes first.
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The transformations that turn any PNG into 8-bit RGBA, or a palette image into its indices.
void chooseReadFormat(png_structp png, png_infop info, bool asIndices) {
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (asIndices) {
        // Spreads pixels of 1, 2 or 4 bits to a byte each without changing their values, so a row
        // of indices is width bytes long.
        if (bitDepth < 8) png_set_packing(png);
        return;
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Adds an opaque alpha byte to pixels that have none; those that already have alpha, from the
    // file or from tRNS, are left alone. Either way a pixel ends up as 4 bytes.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
}

// The colours of a palette image's pixels, its tRNS entries as alpha.
void paletteToRgba(png_structp png, png_infop info, PngImage& image) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    image.rgba.resize(image.indices.size() * 4);
    for (size_t i = 0; i < image.indices.size(); ++i) {
        const int p = image.indices[i];
        // An index past the end of the palette becomes black instead of reading beyond the table.
        const png_color c = p < count ? colours[p] : png_color{0, 0, 0};
        image.rgba[4 * i] = c.red;
        image.rgba[4 * i + 1] = c.green;
        image.rgba[4 * i + 2] = c.blue;
        // tRNS may be shorter than the palette, and the entries it leaves out are opaque. Without
        // a tRNS chunk alphaCount stays 0 and all pixels are opaque.
        image.rgba[4 * i + 3] = p < alphaCount ? alphas[p] : 0xFF;
    }
}

// The decoding proper, apart from the objects with destructors, as libpng leaves by longjmp.
bool decodePng(FILE* in, png_structp png, png_infop info, PngImage& image,
               std::vector<png_bytep>& rows) {
    // Has to come before the other libpng calls, since keepError jumps back here. rows belongs to
    // readPng because a jump out of this function would skip the destructor of a local vector.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, in);
    png_read_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    chooseReadFormat(png, info, indexed);
    png_set_interlace_handling(png);
    // Applies the chosen transformations to info; before this call png_get_rowbytes would give the
    // row size as stored in the file.
    png_read_update_info(png, info);
    std::vector<uint8_t>& target = indexed ? image.indices : image.rgba;
    const size_t rowBytes = png_get_rowbytes(png, info);
    target.resize(rowBytes * static_cast<size_t>(image.height));
    rows.resize(static_cast<size_t>(image.height));
    // Taken after the resize, which may move the buffer. png_read_image needs all rows at once
    // because an interlaced image visits them in several passes.
    for (int y = 0; y < image.height; ++y) rows[static_cast<size_t>(y)] = &target[y * rowBytes];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    if (indexed) paletteToRgba(png, info, image);
    return true;
}

// bytesPerPixel has to fit colourType at 8 bits per channel, as libpng works out for itself how
// much to read from each row.
struct WriteFormat {
    int colourType;
    int bytesPerPixel;
    const Palette* palette;  // for palette images
    bool transparentZero;
};

bool encodePng(FILE* out, png_structp png, png_infop info, int width, int height,
               const std::vector<uint8_t>& pixels, const WriteFormat& format) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 format.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    png_byte alphas[1] = {0};
    if (format.palette) {
        for (int i = 0; i < 256; ++i) {
            const PaletteColour& c = (*format.palette)[static_cast<size_t>(i)];
            colours[i] =
                png_color{eightBitLevel(c.red), eightBitLevel(c.green), eightBitLevel(c.blue)};
        }
        png_set_PLTE(png, info, colours, 256);
        // A tRNS chunk of one entry makes index 0 fully transparent and leaves the other 255
        // opaque.
        if (format.transparentZero) png_set_tRNS(png, info, alphas, 1, nullptr);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(
                               &pixels[static_cast<size_t>(y) * width * format.bytesPerPixel]));
    }
    png_write_end(png, nullptr);
    return true;
}

bool writePng(const std::filesystem::path& file, int width, int height,
              const std::vector<uint8_t>& pixels, const WriteFormat& format, std::string& error) {
    // Checked before fopen, as opening with "wb" would already have emptied an existing file.
    if (width < 1 || height < 1 ||
        pixels.size() != static_cast<size_t>(width) * height * format.bytesPerPixel) {
        error = "no picture to write";
        return false;
    }
    File out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        error = "cannot create it: " + std::string(std::strerror(errno));
        return false;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, keepError, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Skipped when either structure could not be created; the destroy call below accepts null
    // pointers, so there is one way out for both cases.
    bool ok = info && encodePng(out.get(), png, info, width, height, pixels, format);
    png_destroy_write_struct(&png, &info);
    if (!ok && error.empty()) error = "PNG encoding failed";
    // Pushes the buffered bytes out now, so that a full disk is reported and not lost when the
    // file closes.
    if (ok && std::fflush(out.get()) != 0) {
        error = "cannot write it: " + std::string(std::strerror(errno));
        ok = false;
    }
    return ok;
}

}  // namespace

uint8_t eightBitLevel(uint8_t level) {
    // Widens a level of 0..63 to 0..255 by repeating its top two bits at the bottom, so both ends
    // are met exactly: 63 gives 252 + 3 = 255, 32 gives 128 + 2 = 130 and 0 stays 0.
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

bool readPng(const std::filesystem::path& file, PngImage& image, std::string& error) {
    image = PngImage{};
    File in(std::fopen(file.c_str(), "rb"));
    if (!in) {
        error = "cannot open it: " + std::string(std::strerror(errno));
        return false;
    }
    png_byte signature[8] = {};
    // A file shorter than 8 bytes fails on the count, before its signature is compared.
    if (std::fread(signature, 1, 8, in.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        error = "it is not a PNG file";
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, keepError, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    bool ok = false;
    if (info) {
        // Tells libpng that the signature has been read already; otherwise it would look for it in
        // the bytes that follow.
        png_set_sig_bytes(png, 8);
        ok = decodePng(in.get(), png, info, image, rows);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok && error.empty()) error = "PNG decoding failed";
    // Puts the same prefix before libpng's own message and the fallback above.
    if (!ok) error = "damaged PNG: " + error;
    return ok;
}

bool writePalettePng(const std::filesystem::path& file, int width, int height,
                     const std::vector<uint8_t>& pixels, const Palette& palette,
                     bool transparentZero, std::string& error) {
    return writePng(file, width, height, pixels,
                    WriteFormat{PNG_COLOR_TYPE_PALETTE, 1, &palette, transparentZero}, error);
}

bool writeRgbPng(const std::filesystem::path& file, int width, int height,
                 const std::vector<uint8_t>& rgb, std::string& error) {
    return writePng(file, width, height, rgb, WriteFormat{PNG_COLOR_TYPE_RGB, 3, nullptr, false},
                    error);
}

bool writeRgbaPng(const std::filesystem::path& file, int width, int height,
                  const std::vector<uint8_t>& rgba, std::string& error) {
    return writePng(file, width, height, rgba,
                    WriteFormat{PNG_COLOR_TYPE_RGB_ALPHA, 4, nullptr, false}, error);
}
