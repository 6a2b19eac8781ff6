/*
 * Turns a settings file of five numbers into the shared settings object and back. Reading loads
 * the bytes, parses them and reports bad content through failProgram, naming where the data came
 * from. Writing formats the same five fields in the same order, so the parser accepts what the
 * formatter produces.
 */
#include "shell/settings.h"

#include <charconv>
#include <cstdio>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/messages.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// DOS editors and tools often end a text file with Ctrl-Z, and DOS programs read no further.
constexpr char DOS_END_OF_FILE = '\x1a';

}  // namespace

// Fields are stored as they are parsed, so a false return can leave the earlier ones in values
// already changed.
bool parseSettings(std::string_view text, GameSettings& values, std::string& error) {
    // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find(DOS_END_OF_FILE));
    int16_t* fields[] = {&values.pointsToWin, &values.scoreDisplay, &values.itemFrequency,
                         &values.specialsOn, &values.reservedSetting};
    size_t pos = 0;
    for (int i = 0; i < 5; ++i) {
        while (pos < text.size() && (isBlank(text[pos]) || isLineEnd(text[pos]))) ++pos;
        if (pos >= text.size()) {
            error = "it holds " + std::to_string(i) + " numbers; 5 are needed";
            return false;
        }
        size_t start = pos;
        // A word can be empty here: in "1,,2" the second comma stops the scan at once, and the
        // empty digits are then refused.
        while (pos < text.size() && text[pos] != ',' && !isBlank(text[pos]) &&
               !isLineEnd(text[pos])) {
            ++pos;
        }
        const std::string_view word = text.substr(start, pos - start);
        // A plus sign may stand before a number, as before a minus sign.
        const std::string_view digits = word.starts_with('+') ? word.substr(1) : word;
        int value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars takes a minus but no plus. Comparing the signs refuses "+-5", whose stripped
        // form would parse as -5, and the end check refuses "12x".
        if (digits.empty() || digits.starts_with('-') != word.starts_with('-') ||
            ec != std::errc{} || end != digits.data() + digits.size() || value < -32768 ||
            value > 32767) {
            error = "value " + std::to_string(i + 1) + " '" + shownText(word) +
                    "' is not a whole number from -32768 to 32767";
            return false;
        }
        *fields[i] = static_cast<int16_t>(value);
        // The separator after a number: blanks, then at most one comma.
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        if (pos < text.size() && text[pos] == ',') ++pos;
    }
    // Text after the fifth number is ignored.
    return true;
}

std::string formatSettings(const GameSettings& values) {
    // The longest line needs 37 bytes: five numbers of 6 characters ("-32768"), four commas, CR LF
    // and the terminator.
    char line[64];
    std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d\r\n", values.pointsToWin, values.scoreDisplay,
                  values.itemFrequency, values.specialsOn, values.reservedSetting);
    return line;
}

void readSettings() {
    std::vector<uint8_t> bytes = readDataFile(SETTINGS_FILE, SETTINGS_MAX_BYTES);
    std::string text(bytes.begin(), bytes.end());
    std::string error;
    const std::string where = dataFileOrigin(SETTINGS_FILE);
    if (!parseSettings(text, settings, error)) failProgram("bad " + where + ": " + error);
    // The scoreboard divides by the points to win.
    if (settings.pointsToWin <= 0) {
        failProgram("bad " + where + ": the points to win must be above 0, not " +
                    std::to_string(settings.pointsToWin));
    }
}

void writeSettings() {
    saveDataFile(SETTINGS_FILE, formatSettings(settings));
}
