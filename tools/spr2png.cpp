// spr2png: a PNG contact sheet of .SPR files in the game palette, one sheet's frames as a strip for
// a paint program, or an icon drawn from one frame.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "graphics/icon.h"
#include "graphics/palette.h"
#include "tools/contact_sheet.h"
#include "tools/png_files.h"

namespace {

// Fills one entry from a file. Decoding runs only if reading succeeded, and both leave their
// reason in error, so one message serves for either.
bool readSheet(const std::filesystem::path& file, ContactEntry& entry) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFileBytes(file, bytes, error) || !decodeSheet(bytes, entry.picture, error)) {
        std::cerr << "spr2png: " << file.string() << ": " << error << '\n';
        return false;
    }
    entry.label = file.filename().string();
    return true;
}

}  // namespace

// An exception no one expects (out of memory) ends the tool with its message.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    CLI::App app{
        "Draws .SPR sprite sheets into a PNG: a contact sheet of every frame of every sheet, "
        "enlarged in the game palette and labelled with the file names, or with --strip one "
        "sheet's frames side by side at their own size as a palette PNG (pixel values are palette "
        "indices, colour 0 transparent) for png2spr to read back, or with --icon a square icon of "
        "one frame."};
    std::vector<std::filesystem::path> sheets;
    std::filesystem::path output;
    ContactOptions options;
    // -1 means the option was not given; 0 cannot, as it is a palette colour one may ask for.
    int background = -1;
    bool strip = false;
    // 0 means no icon is wanted, which the range 1 to 1024 on the option keeps apart from any
    // given size.
    int iconSize = 0;
    int iconFrame = 0;
    app.add_option("sheets", sheets, ".SPR files")->required()->check(CLI::ExistingFile);
    app.add_option("-o,--output", output, "The PNG file to write")->required();
    auto* stripFlag = app.add_flag("--strip", strip, "One sheet's frames left to right, 1:1");
    // This and the next two options shape the contact sheet, so CLI11 refuses them together with
    // --strip, which draws 1:1 and without a background.
    app.add_option("-s,--scale", options.scale, "Enlargement of the contact sheet")
        ->capture_default_str()
        ->check(CLI::Range(1, 16))
        ->excludes(stripFlag);
    app.add_option("-w,--width", options.maxWidth, "Width in pixels after which cards wrap")
        ->capture_default_str()
        ->check(CLI::Range(64, 16384))
        ->excludes(stripFlag);
    app.add_option("-b,--background", background,
                   "Show transparent pixels as this palette colour (e.g. 15, the arena floor) "
                   "instead of a checkerboard")
        ->check(CLI::Range(0, 255))
        ->excludes(stripFlag);
    auto* iconOption =
        app.add_option("--icon", iconSize,
                       "An icon of SIZE x SIZE pixels with alpha: the frame cropped to its pixels, "
                       "centred on a transparent square and scaled by nearest neighbour")
            ->type_name("SIZE")
            ->check(CLI::Range(1, 1024))
            ->excludes(stripFlag);
    // Only the lower bound can be checked here; the upper one depends on the sheet and is tested
    // once that has been read.
    app.add_option("--frame", iconFrame, "The frame of the icon, counted from 0")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber)
        ->needs(iconOption);
    CLI11_PARSE(app, argc, argv);
    // The range check has limited a given value to 0..255, so the cast loses nothing. Otherwise
    // options.background stays empty and the checkerboard is drawn.
    if (background >= 0) options.background = static_cast<uint8_t>(background);
    if ((strip || iconSize > 0) && sheets.size() != 1) {
        std::cerr << "spr2png: --strip and --icon take one sheet\n";
        return 2;
    }
    std::vector<ContactEntry> entries(sheets.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
        // The first sheet that fails ends the run before the output is touched, so no contact
        // sheet appears with sheets left out.
        if (!readSheet(sheets[i], entries[i])) return 1;
    }
    std::string error;
    bool written = false;
    if (iconSize > 0) {
        const SheetPicture& p = entries[0].picture;
        // decodeSheet refuses a sheet without data, so there is at least one frame here and size()
        // - 1 in the message cannot wrap around.
        if (iconFrame >= static_cast<int>(p.frames.size())) {
            std::cerr << "spr2png: " << sheets[0].string() << " holds frames 0 to "
                      << p.frames.size() - 1 << ", not frame " << iconFrame << '\n';
            return 2;
        }
        const IconImage icon =
            drawIcon(p.frames[static_cast<size_t>(iconFrame)], p.width, p.height, iconSize);
        written = writeRgbaPng(output, icon.size, icon.size, icon.rgba, error);
    } else if (strip) {
        const SheetPicture& p = entries[0].picture;
        // Frames go into a single row, so 3 frames of 16 x 16 make a picture of 48 x 16. Nothing
        // passed to the writer tells the frame width, so png2spr must be given it again (-W 16) to
        // cut the strip into the same frames.
        written = writePalettePng(output, p.width * static_cast<int>(p.frames.size()), p.height,
                                  frameStrip(p), gamePalette(), true, error);
    } else {
        const RgbImage image = drawContactSheet(entries, options);
        written = writeRgbPng(output, image.width, image.height, image.rgb, error);
    }
    // One test serves all three kinds of output, as each writer returns its success and leaves its
    // reason in error.
    if (!written) {
        std::cerr << "spr2png: " << output.string() << ": " << error << '\n';
        return 1;
    }
    return 0;
}
