/*
 * Parses the text form of a sprite sheet into an AssetSource and writes one back as text.
 * parseAssetSource splits the text into lines and lets parseLine act on each keyword; a legend or
 * frame block then moves the shared SourceCursor through its own lines. Header gathers the size,
 * frame count and symbol table that parseFrame needs, so those sections come before the first
 * frame. The first fault ends parsing and travels up as false plus a message. formatAssetSource
 * goes the other way, first finding symbols for colours the legend lacks.
 */
#include "tools/asset_source.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <sstream>

namespace {

// The lines of a source as the parser walks them.
struct SourceCursor {
    std::vector<std::string> lines;
    size_t next = 0;  // index of the next line; its number is next + 1
    std::string fileName;
};

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    // A final line feed leaves an empty piece that is no line: "a\n" splits into "a" and "", and
    // only "a" stays. Empty text ends up with no lines at all.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool isBlank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Only a '#' in the very first column counts; an indented one is read as ordinary text.
bool isComment(const std::string& line) {
    return !line.empty() && line[0] == '#';
}

// The whole word has to be a decimal int: "12x" fails because end stops at the x, "+5" because
// from_chars takes no plus sign, and too large a value through ec. A minus sign is accepted, so
// callers check the range themselves.
std::optional<int> number(const std::string& word) {
    int value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// Fails with the file and line number in front of the message.
bool fault(const SourceCursor& cursor, size_t lineIndex, const std::string& message,
           std::string& error) {
    error = cursor.fileName + ":" + std::to_string(lineIndex + 1) + ": " + message;
    return false;
}

std::string quoted(char c) {
    return std::string("'") + c + "'";
}

bool validOutputName(const std::string& name) {
    if (name.size() < 5 || name.find_first_of("/\\") != std::string::npos) return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension == ".SPR";
}

// What the header lines have said so far.
struct Header {
    // Empty until its line has been read, which is how a second such line is noticed. width and
    // height are set together, so testing width covers both.
    std::optional<int> width, height, frames;
    bool legendDone = false;
    // Indexed by character, so isLegendSymbol has to pass first to keep the index below 128. An
    // empty slot means the character is not in the legend, unlike one that stands for colour 0.
    std::array<std::optional<uint8_t>, 128> colourOf{};
};

// Reads up to and including "end" and leaves the cursor on the line after it. Each entry goes to
// two places: colourOf, for looking up pixels, and source.legend, which keeps the order of the
// lines for writing the source again.
bool parseLegend(SourceCursor& cursor, Header& header, AssetSource& source, std::string& error) {
    // parseLine has already stepped past the "legend" line, so the line before next is the one to
    // blame for a missing "end".
    const size_t opened = cursor.next - 1;
    for (; cursor.next < cursor.lines.size(); ++cursor.next) {
        const size_t at = cursor.next;
        const std::string& line = cursor.lines[at];
        if (isBlank(line) || isComment(line)) continue;
        const auto parts = words(line);
        if (parts.size() == 1 && parts[0] == "end") {
            ++cursor.next;
            header.legendDone = true;
            return true;
        }
        if (parts.size() != 2 || parts[0].size() != 1) {
            return fault(cursor, at,
                         "a legend line is one character and a palette index, like \"k 2\"; "
                         "the legend ends with \"end\"",
                         error);
        }
        const char symbol = parts[0][0];
        if (!isLegendSymbol(symbol)) {
            return fault(cursor, at,
                         quoted(symbol) + " cannot be a legend character ('#' starts comments)",
                         error);
        }
        const auto colour = number(parts[1]);
        if (!colour || *colour < 0 || *colour > 255) {
            return fault(cursor, at,
                         "the colour of " + quoted(symbol) +
                             " must be a palette index 0..255, not " + parts[1],
                         error);
        }
        // A character may be listed once, but two characters may share a colour: "k 2" and "x 2"
        // both draw 2.
        auto& slot = header.colourOf[static_cast<unsigned char>(symbol)];
        if (slot) return fault(cursor, at, quoted(symbol) + " is in the legend twice", error);
        slot = static_cast<uint8_t>(*colour);
        source.legend.push_back({symbol, static_cast<uint8_t>(*colour)});
    }
    return fault(cursor, opened, "the legend opened here has no \"end\" line", error);
}

// Appends one frame of width * height palette indices, row by row. readyForFrame must have passed,
// as the sizes are dereferenced unchecked. On a fault the picture gets no partial frame.
bool parseFrame(SourceCursor& cursor, const Header& header, AssetSource& source,
                std::string& error) {
    const size_t opened = cursor.next - 1;
    const int width = *header.width;
    const int height = *header.height;
    const std::string frameName = "frame " + std::to_string(source.picture.frames.size());
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    int row = 0;
    // row counts rows of pixels, while cursor.next also passes comments. The loop stops right
    // after the last row, so whatever follows goes back to parseLine.
    for (; row < height && cursor.next < cursor.lines.size(); ++cursor.next) {
        const size_t at = cursor.next;
        const std::string& line = cursor.lines[at];
        if (isComment(line)) continue;
        // Tested before the width, so a gap is reported as missing rows and not as a row of the
        // wrong width.
        if (isBlank(line)) break;
        // The word "frame" is looked for only when the width does not fit, so in a sheet 5 wide it
        // is taken as a row of pixels.
        if (static_cast<int>(line.size()) != width) {
            if (line == "frame") break;  // the next frame begins: this one is short
            return fault(cursor, at,
                         "row " + std::to_string(row) + " of " + frameName + " is " +
                             std::to_string(line.size()) + " characters wide; the size says " +
                             std::to_string(width),
                         error);
        }
        for (int column = 0; column < width; ++column) {
            const char symbol = line[static_cast<size_t>(column)];
            const auto colour = isLegendSymbol(symbol)
                                    ? header.colourOf[static_cast<unsigned char>(symbol)]
                                    : std::nullopt;
            if (!colour) {
                return fault(cursor, at,
                             quoted(symbol) + " in column " + std::to_string(column) +
                                 " is not in the legend",
                             error);
            }
            pixels.push_back(*colour);
        }
        ++row;
    }
    // Reached after a blank line, an early "frame" or the end of the text, so the fault points at
    // the line that opened this frame.
    if (row < height) {
        return fault(cursor, opened,
                     frameName + " has " + std::to_string(row) + " rows; the size says " +
                         std::to_string(height),
                     error);
    }
    source.picture.frames.push_back(std::move(pixels));
    return true;
}

bool parseSize(SourceCursor& cursor, size_t at, const std::vector<std::string>& parts,
               Header& header, std::string& error) {
    // A wrong number of words leaves both empty and so gets the same message as a word that is no
    // number.
    const auto width = parts.size() == 3 ? number(parts[1]) : std::nullopt;
    const auto height = parts.size() == 3 ? number(parts[2]) : std::nullopt;
    if (!width || !height) return fault(cursor, at, "expected \"size WIDTH HEIGHT\"", error);
    if (header.width) return fault(cursor, at, "a second \"size\" line", error);
    // The frame count may not be known yet, so the size is tried with a single frame;
    // checkComplete repeats the check with the real count.
    const std::string sizeFault = sheetSizeFault(*width, *height, 1);
    if (!sizeFault.empty()) return fault(cursor, at, sizeFault, error);
    header.width = width;
    header.height = height;
    return true;
}

bool parseFrameCount(SourceCursor& cursor, size_t at, const std::vector<std::string>& parts,
                     Header& header, std::string& error) {
    const auto frames = parts.size() == 2 ? number(parts[1]) : std::nullopt;
    if (!frames || *frames < 1) {
        return fault(cursor, at, "expected \"frames COUNT\", 1 or more", error);
    }
    if (header.frames) return fault(cursor, at, "a second \"frames\" line", error);
    header.frames = frames;
    return true;
}

// Everything a frame needs is known before the first frame.
bool readyForFrame(SourceCursor& cursor, size_t at, const Header& header, const AssetSource& source,
                   std::string& error) {
    if (source.outputName.empty()) return fault(cursor, at, "a frame before \"output\"", error);
    if (!header.width) return fault(cursor, at, "a frame before \"size\"", error);
    if (!header.frames) return fault(cursor, at, "a frame before \"frames\"", error);
    if (!header.legendDone) return fault(cursor, at, "a frame before the legend", error);
    // Equality is enough, as this runs before each frame and parseFrameCount refuses a second
    // count that could lower the limit.
    if (static_cast<int>(source.picture.frames.size()) == *header.frames) {
        return fault(
            cursor, at,
            "more frames than the " + std::to_string(*header.frames) + " that \"frames\" says",
            error);
    }
    return true;
}

bool parseLine(SourceCursor& cursor, Header& header, AssetSource& source, std::string& error) {
    // Steps past the line first, so parseLegend and parseFrame begin on the one after their
    // keyword.
    const size_t at = cursor.next++;
    const std::string& line = cursor.lines[at];
    if (isBlank(line)) return true;
    if (isComment(line)) {
        // Comments after the output line are skipped and do not survive rewriting the source. The
        // '#' cut off here is put back by formatAssetSource.
        if (source.outputName.empty()) source.comments.push_back(line.substr(1));
        return true;
    }
    const auto parts = words(line);
    const std::string& keyword = parts[0];
    if (keyword == "output") {
        if (!source.outputName.empty()) return fault(cursor, at, "a second \"output\" line", error);
        if (parts.size() != 2 || !validOutputName(parts[1])) {
            return fault(cursor, at, "expected \"output NAME.SPR\", a plain file name", error);
        }
        source.outputName = parts[1];
        return true;
    }
    if (keyword == "size") return parseSize(cursor, at, parts, header, error);
    if (keyword == "frames") return parseFrameCount(cursor, at, parts, header, error);
    if (keyword == "legend" && parts.size() == 1) {
        if (header.legendDone) return fault(cursor, at, "a second legend", error);
        return parseLegend(cursor, header, source, error);
    }
    if (keyword == "frame" && parts.size() == 1) {
        return readyForFrame(cursor, at, header, source, error) &&
               parseFrame(cursor, header, source, error);
    }
    return fault(cursor, at,
                 "\"" + line + "\" is not a line of a source (output, size, frames, legend, frame)",
                 error);
}

// Finds what is absent once all lines are read. The legend needs no test of its own: the count is
// at least 1, so a match means a frame was read, and readyForFrame allows that only after the
// legend.
bool checkComplete(const SourceCursor& cursor, const Header& header, const AssetSource& source,
                   std::string& error) {
    const size_t last = cursor.lines.empty() ? 0 : cursor.lines.size() - 1;
    if (source.outputName.empty()) return fault(cursor, last, "no \"output NAME.SPR\" line", error);
    if (!header.width) return fault(cursor, last, "no \"size WIDTH HEIGHT\" line", error);
    if (!header.frames) return fault(cursor, last, "no \"frames COUNT\" line", error);
    const int frames = static_cast<int>(source.picture.frames.size());
    if (frames != *header.frames) {
        return fault(cursor, last,
                     "the source ends after " + std::to_string(frames) +
                         " frames; \"frames\" says " + std::to_string(*header.frames),
                     error);
    }
    const std::string sizeFault = sheetSizeFault(*header.width, *header.height, frames);
    if (!sizeFault.empty()) return fault(cursor, last, sizeFault, error);
    return true;
}

// Symbols for colours a legend lacks, in the order an artist would reach for them.
constexpr std::string_view SPARE_SYMBOLS =
    "kabcdefghijlmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    "!\"$%&'()*+,-/:;<=>?@[\\]^_`{|}~";

// Gives a symbol to each colour the picture uses and the legend lacks, in rising order, behind the
// existing entries. With ". 0" and "k 2" listed and a picture using 0, 2, 5 and 7, 'k' is taken,
// so 5 gets 'a' and 7 gets 'b'.
bool completeLegend(AssetSource& source, std::string& error) {
    std::array<bool, 256> present{};
    for (const auto& frame : source.picture.frames) {
        for (uint8_t p : frame) present[p] = true;
    }
    for (const auto& entry : source.legend) present[entry.colour] = false;
    std::string used;
    for (const auto& entry : source.legend) used += entry.symbol;
    // Yields the preferred character if it is free, else the first free spare. '.' is not among
    // the spares, so only colour 0 can be given it.
    auto take = [&](char preferred) -> std::optional<char> {
        if (used.find(preferred) == std::string::npos) return preferred;
        for (char c : SPARE_SYMBOLS) {
            if (used.find(c) == std::string::npos) return c;
        }
        return std::nullopt;
    };
    for (int colour = 0; colour < 256; ++colour) {
        if (!present[colour]) continue;
        const auto symbol = take(colour == 0 ? '.' : SPARE_SYMBOLS[0]);
        if (!symbol) {
            error = "the picture has more colours than a legend has characters";
            return false;
        }
        used += *symbol;
        source.legend.push_back({*symbol, static_cast<uint8_t>(colour)});
    }
    return true;
}

}  // namespace

bool isLegendSymbol(char c) {
    // Leaves '!' to '~' without '#'. A byte above 127 fails either way: it is negative where char
    // is signed and too large where it is not.
    return c > ' ' && c < 127 && c != '#';
}

bool parseAssetSource(std::string_view text, std::string_view fileName, AssetSource& source,
                      std::string& error) {
    // Old content is dropped first. After a fault source holds what was read until then, so it is
    // no complete sheet.
    source = AssetSource{};
    SourceCursor cursor{splitLines(text), 0, std::string(fileName)};
    Header header;
    while (cursor.next < cursor.lines.size()) {
        if (!parseLine(cursor, header, source, error)) return false;
    }
    if (!checkComplete(cursor, header, source, error)) return false;
    source.picture.width = *header.width;
    source.picture.height = *header.height;
    return true;
}

// Takes the source by value, so symbols added to the legend stay out of the caller's object. Each
// frame must hold width * height indices.
std::string formatAssetSource(AssetSource source, std::string& error) {
    if (!completeLegend(source, error)) return "";
    std::array<char, 256> symbolOf{};
    // The first symbol listed for a colour draws it.
    for (auto it = source.legend.rbegin(); it != source.legend.rend(); ++it) {
        symbolOf[it->colour] = it->symbol;
    }
    std::ostringstream out;
    for (const auto& comment : source.comments) out << '#' << comment << '\n';
    const SheetPicture& picture = source.picture;
    out << "output " << source.outputName << '\n'
        << "size " << picture.width << ' ' << picture.height << '\n'
        << "frames " << picture.frames.size() << '\n'
        << "legend\n";
    for (const auto& entry : source.legend) out << entry.symbol << ' ' << int{entry.colour} << '\n';
    out << "end\n";
    for (const auto& frame : picture.frames) {
        out << "frame\n";
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                out << symbolOf[frame[static_cast<size_t>(y * picture.width + x)]];
            }
            out << '\n';
        }
    }
    return out.str();
}
