// sprc: compiles sheet sources (text) into the .SPR files the game loads.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "tools/asset_source.h"

namespace {

// Takes one source from text to .SPR file. A failure is printed here and only returned as false,
// which lets main go on with the remaining sources.
bool compileSource(const std::filesystem::path& sourceFile, const std::filesystem::path& output,
                   const std::filesystem::path& folder) {
    std::vector<uint8_t> text;
    std::string error;
    if (!readFileBytes(sourceFile, text, error)) {
        std::cerr << "sprc: " << sourceFile.string() << ": " << error << '\n';
        return false;
    }
    AssetSource source;
    if (!parseAssetSource(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                          sourceFile.string(), source, error)) {
        // The parser was handed the file name, so it is not put before the message here.
        std::cerr << "sprc: " << error << '\n';
        return false;
    }
    // Known only after parsing, since without --output the name comes from the source itself:
    // --dir build and the name BALL.SPR give build/BALL.SPR.
    const std::filesystem::path target = output.empty() ? folder / source.outputName : output;
    if (!writeFileBytes(target, encodeSheet(source.picture), error)) {
        std::cerr << "sprc: " << target.string() << ": " << error << '\n';
        return false;
    }
    return true;
}

}  // namespace

// An exception no one expects (out of memory) ends the tool with its message.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    CLI::App app{
        "Compiles sheet sources (text: output, size, frames, legend, frame rows) into the .SPR "
        "sprite sheets the game loads."};
    std::vector<std::filesystem::path> sources;
    std::filesystem::path output;
    std::filesystem::path folder = ".";
    app.add_option("sources", sources, "Source files")->required()->check(CLI::ExistingFile);
    auto* out = app.add_option("-o,--output", output, "The .SPR file to write (one source only)");
    app.add_option("-d,--dir", folder,
                   "Folder to write each sheet into, under the name its source gives")
        ->excludes(out)
        ->check(CLI::ExistingDirectory);
    CLI11_PARSE(app, argc, argv);
    // Several sources written to one file would replace each other and leave only the last.
    if (!output.empty() && sources.size() != 1) {
        std::cerr << "sprc: --output takes one source; use --dir for several\n";
        return 2;
    }
    bool ok = true;
    // The call stands to the left of &&, so it runs even after an earlier source has failed. One
    // run thus reports the faults of all sources, and a single failure still makes the exit code
    // 1.
    for (const auto& source : sources) ok = compileSource(source, output, folder) && ok;
    return ok ? 0 : 1;
}
