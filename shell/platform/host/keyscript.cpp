/*
 * Turns script text into keys at ticks, and keys back into words of the same notation.
 * parseKeyScript cuts the text into lines and gives each to readLine, which hands its words to
 * readSeed or readKeys; one ScriptReader carries the line number, the last tick and the error text
 * from line to line. The first failure ends the parse. Reading and naming share one table, so a
 * named key reads back as the key it was written for.
 */
#include "shell/platform/host/keyscript.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "shell/platform/host/messages.h"

namespace {

struct NamedKey {
    std::string_view name;
    TypedKey key;
};

// A key with character 0 is told by its scan code, as the arrows are. Space needs a name because
// blanks separate the words of a line.
constexpr std::array<NamedKey, 9> NAMED_KEYS = {{
    {"Space", {' ', 0}},
    {"Enter", {KEY_ENTER, 0}},
    {"Esc", {KEY_ESC, 0}},
    {"Tab", {KEY_TAB, 0}},
    {"Backspace", {KEY_BACKSPACE, 0}},
    {"Up", {0, 'H'}},
    {"Down", {0, 'P'}},
    {"Left", {0, 'K'}},
    {"Right", {0, 'M'}},
}};

// Names must match in their exact case here, unlike in namedKeyAnyCase: "enter" is refused, while
// "D" and "d" are two different keys. On failure key is left as it was.
bool parseKeyWord(std::string_view word, TypedKey& key) {
    if (word.size() == 1) {
        unsigned char c = static_cast<unsigned char>(word[0]);
        if (c > ' ' && c < 127) {
            key = TypedKey{c, 0};
            return true;
        }
        return false;
    }
    for (const auto& named : NAMED_KEYS) {
        if (named.name == word) {
            key = named.key;
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<TypedKey> namedKeyAnyCase(std::string_view name) {
    for (const auto& named : NAMED_KEYS) {
        // Comparing the sizes first keeps std::equal from reading past the end of a shorter table
        // name.
        if (name.size() == named.name.size() &&
            std::equal(name.begin(), name.end(), named.name.begin(), [](char a, char b) {
                // tolower is undefined for a negative char, hence the casts.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return named.key;
        }
    }
    return std::nullopt;
}

namespace {

template <typename Number>
bool parseNumber(std::string_view word, Number& value) {
    // from_chars would read "-5" into a signed tick, so a sign is refused beforehand; this keeps
    // ticks at 0 or more.
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up: "12x" stops at the x and fails, and a number too large for
    // the type sets ec.
    return ec == std::errc{} && end == word.data() + word.size();
}

// The words are views into the line, valid only as long as the script's text is.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of a line leave start at its end and add no word. No word is ever
        // empty, which readLine relies on when it looks at words[0][0].
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

}  // namespace

namespace {

// The reader's place in a script: the file and line for messages, and what came before.
struct ScriptReader {
    const std::string& fileName;
    int lineNumber = 0;
    bool anyEntry = false;
    int64_t lastTick = 0;
    std::string& error;

    // Returns false so that a reader can report and give up in one return statement.
    bool fail(const std::string& why) {
        error = shownPath(fileName) + ":" + std::to_string(lineNumber) + ": " + why;
        return false;
    }
};

bool readSeed(const std::vector<std::string_view>& words, ScriptReader& reader, KeyScript& script) {
    if (reader.anyEntry) return reader.fail("'seed' may only be the first entry");
    uint64_t seed = 0;
    if (words.size() != 2 || !parseNumber(words[1], seed)) {
        return reader.fail(
            "expected 'seed N' with N a whole number from 0 to 18446744073709551615");
    }
    script.seed = seed;
    return true;
}

bool readKeys(const std::vector<std::string_view>& words, ScriptReader& reader, KeyScript& script) {
    KeyScriptEntry entry;
    if (!parseNumber(words[0], entry.tick)) {
        return reader.fail("expected a tick (a whole number >= 0) or 'seed', found '" +
                           shownText(words[0]) + "'");
    }
    // Equal ticks are allowed and stay separate entries. The order matters to typeDueKeys, which
    // stops at the first entry that is not yet due.
    if (entry.tick < reader.lastTick) {
        return reader.fail("tick " + std::to_string(entry.tick) +
                           " is smaller than the tick before it (" +
                           std::to_string(reader.lastTick) + ")");
    }
    if (words.size() < 2) return reader.fail("expected at least one key after the tick");
    for (size_t i = 1; i < words.size(); ++i) {
        TypedKey key;
        if (!parseKeyWord(words[i], key)) {
            return reader.fail("unknown key '" + shownText(words[i]) +
                               "' (a printable character, or Space, Enter, Esc, Tab, Backspace, "
                               "Up, Down, Left, Right)");
        }
        entry.keys.push_back(key);
    }
    // Reached only when every key of the line was understood, so a bad line adds no partial entry.
    reader.lastTick = entry.tick;
    script.entries.push_back(std::move(entry));
    return true;
}

bool readLine(std::string_view line, ScriptReader& reader, KeyScript& script) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto words = splitWords(line);
    // Only a # that opens the line's first word makes a comment; in "120 # D" it is a key.
    if (words.empty() || words[0][0] == '#') return true;  // blank or a comment
    bool read =
        words[0] == "seed" ? readSeed(words, reader, script) : readKeys(words, reader, script);
    // Set after the entry is read, so a leading seed passes and a second one is refused. Blank
    // lines and comments return earlier and may stand before the seed.
    reader.anyEntry = true;
    return read;
}

// The encoding a script's byte-order mark gives, when it is not one a script may have.
const char* wideEncoding(std::string_view text) {
    // The UTF-32 little-endian mark begins with the UTF-16 one, so it is tested first. The
    // explicit length keeps the zero bytes, at which a plain literal would end.
    if (text.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return "UTF-32 (little-endian)";
    if (text.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return "UTF-32 (big-endian)";
    if (text.starts_with("\xFF\xFE")) return "UTF-16 (little-endian)";
    if (text.starts_with("\xFE\xFF")) return "UTF-16 (big-endian)";
    return nullptr;
}

}  // namespace

bool parseKeyScript(std::string_view text, const std::string& fileName, KeyScript& script,
                    std::string& error) {
    // After a failure the script still holds the entries read before the bad line.
    script = KeyScript{};
    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    ScriptReader reader{fileName, 1, false, 0, error};
    if (const char* encoding = wideEncoding(text)) {
        return reader.fail(std::string("the script is ") + encoding +
                           " text; a key script is ASCII or UTF-8");
    }
    reader.lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline gives npos, which min turns into the end of the text.
        size_t end = std::min(text.find('\n', pos), text.size());
        ++reader.lineNumber;
        if (!readLine(text.substr(pos, end - pos), reader, script)) return false;
        pos = end + 1;
    }
    return true;
}

std::string keyScriptName(TypedKey key) {
    // The names go first: Space would otherwise come out as #032.
    for (const auto& named : NAMED_KEYS) {
        if (named.key == key) return std::string(named.name);
    }
    char buffer[16];
    if (key.character == 0) {
        // Scan code 59 gives "#0+;", while 133, which is not printable, gives "#0+133".
        bool printable = key.scanCode > ' ' && key.scanCode < 127;
        if (printable) return std::string("#0+") + static_cast<char>(key.scanCode);
        std::snprintf(buffer, sizeof buffer, "#0+%03d", key.scanCode);
        return buffer;
    }
    if (key.character > ' ' && key.character < 127)
        return std::string(1, static_cast<char>(key.character));
    std::snprintf(buffer, sizeof buffer, "#%03d", key.character);
    return buffer;
}

std::string keyScriptName(std::string_view polledKey) {
    if (polledKey.empty()) return "";
    // A zero byte followed by a second byte is an extended key, the second being its scan code. A
    // lone zero byte falls through and is named "#0+000".
    if (polledKey[0] == '\0' && polledKey.size() > 1) {
        return keyScriptName(TypedKey{0, static_cast<uint8_t>(polledKey[1])});
    }
    return keyScriptName(TypedKey{static_cast<uint8_t>(polledKey[0]), 0});
}
