// png2spr: turns a picture from a paint program into a .SPR sheet and, if asked, into its text
// source, so an artist can draw in either and keep the source the build compiles.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "tools/asset_source.h"
#include "tools/png_import.h"

namespace {

// What the command line asked for. An empty sheetFile or sourceFile means that this output is not
// wanted.
struct Request {
    std::filesystem::path input, sheetFile, sourceFile;
    std::string outputName;
    ImportOptions import;
};

std::string upperCase(std::string text) {
    // std::toupper takes only unsigned char values and EOF, and a plain char can be negative for
    // bytes above 127, hence the parameter type.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// An existing source keeps its comments, output name and legend characters, so the diff after a
// round trip through a paint program shows only the pixels that changed.
AssetSource startingSource(const Request& request) {
    AssetSource source;
    std::vector<uint8_t> text;
    std::string error;
    // A source that does not exist yet is the normal case of a first import and passes without a
    // message.
    if (!request.sourceFile.empty() && std::filesystem::exists(request.sourceFile)) {
        // An old source that cannot be read or parsed is reported but does not stop the
        // conversion, since the picture is enough to write a new one.
        if (!readFileBytes(request.sourceFile, text, error) ||
            !parseAssetSource(
                std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                request.sourceFile.string(), source, error)) {
            std::cerr << "png2spr: not reusing the old source's legend: " << error << '\n';
            // Starts afresh, so nothing a failed parse had already filled in reaches the new file.
            // The old comments and output name are given up along with the legend.
            source = AssetSource{};
        }
    }
    // The name comes from the first of these that is there: --output-name, the old source, the
    // .SPR file's name, and last the source's own name in upper case, so that art/ball.txt gives
    // BALL.SPR.
    if (!request.outputName.empty()) {
        source.outputName = request.outputName;
    } else if (source.outputName.empty()) {
        source.outputName = !request.sheetFile.empty()
                                ? request.sheetFile.filename().string()
                                : upperCase(request.sourceFile.stem().string()) + ".SPR";
    }
    return source;
}

// Puts the new pixels into the source carried over from the old file. It is taken by value because
// it is changed here and then moved into the formatter.
bool writeSource(const Request& request, AssetSource source, const SheetPicture& picture) {
    source.picture = picture;
    std::string error;
    const std::string text = formatAssetSource(std::move(source), error);
    // An empty text counts as a failure, and the || then skips the write, so the existing file is
    // not replaced by an empty one.
    if (text.empty() || !writeFileBytes(request.sourceFile,
                                        std::vector<uint8_t>(text.begin(), text.end()), error)) {
        std::cerr << "png2spr: " << request.sourceFile.string() << ": " << error << '\n';
        return false;
    }
    return true;
}

// The picture is read and imported before anything is written, so a bad one leaves both outputs as
// they were. The sheet goes first: if the source then fails, the new sheet stays and the exit code
// is still 1.
int convert(const Request& request) {
    PngImage image;
    SheetPicture picture;
    std::string error;
    if (!readPng(request.input, image, error) ||
        !importPicture(image, request.import, picture, error)) {
        std::cerr << "png2spr: " << request.input.string() << ": " << error << '\n';
        return 1;
    }
    if (!request.sheetFile.empty() &&
        !writeFileBytes(request.sheetFile, encodeSheet(picture), error)) {
        std::cerr << "png2spr: " << request.sheetFile.string() << ": " << error << '\n';
        return 1;
    }
    // The argument is evaluated before the call, so startingSource has read the old file by the
    // time writeSource replaces it.
    if (!request.sourceFile.empty() && !writeSource(request, startingSource(request), picture)) {
        return 1;
    }
    return 0;
}

}  // namespace

// An exception no one expects (out of memory) ends the tool with its message.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    CLI::App app{
        "Turns a PNG into a .SPR sprite sheet and/or a sheet source. A palette PNG's pixel values "
        "are taken as game palette indices; a true-colour PNG is mapped to the nearest game "
        "colour (1..240), fully transparent pixels and the --key colour becoming 0. Frames are "
        "cut left to right, then row by row."};
    Request request;
    std::string key;
    app.add_option("image", request.input, "The PNG file")->required()->check(CLI::ExistingFile);
    auto* sheet = app.add_option("-o,--output", request.sheetFile, "The .SPR file to write");
    auto* source =
        app.add_option("--source", request.sourceFile,
                       "The sheet source to write; an existing one keeps its comments and legend");
    app.add_option("--output-name", request.outputName,
                   "The name the source's output line gives (default: the .SPR file's name)");
    // When this or one of the next two options is absent, its field stays 0, which stands for the
    // whole image or every cell. The check applies to given values only and refuses an explicit 0.
    app.add_option("-W,--frame-width", request.import.frameWidth,
                   "Frame width (default: the image width)")
        ->check(CLI::PositiveNumber);
    app.add_option("-H,--frame-height", request.import.frameHeight,
                   "Frame height (default: the image height)")
        ->check(CLI::PositiveNumber);
    app.add_option("-n,--frames", request.import.frameCount,
                   "Number of frames (default: every cell)")
        ->check(CLI::PositiveNumber);
    app.add_option("-k,--key", key, "Colour that becomes transparent: #RRGGBB or R,G,B");
    app.add_flag("--by-colour", request.import.byColour,
                 "Map a palette PNG by its colours too, for a paint program with its own palette");
    // The macro returns from main by itself for --help and for arguments that fail a check, so the
    // code below sees only values that passed.
    CLI11_PARSE(app, argc, argv);
    // Exit code 2 is for a command line refused here, 1 for a conversion that failed.
    if (sheet->count() == 0 && source->count() == 0) {
        std::cerr << "png2spr: give --output, --source or both\n";
        return 2;
    }
    if (!key.empty()) {
        request.import.keyColour = parseRgbColour(key);
        // Without this test a mistyped key would look the same as no key, and the picture would be
        // converted with that colour left opaque.
        if (!request.import.keyColour) {
            std::cerr << "png2spr: --key " << key << " is not #RRGGBB or R,G,B\n";
            return 2;
        }
    }
    return convert(request);
}
