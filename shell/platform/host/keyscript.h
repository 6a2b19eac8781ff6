#pragma once
// Key scripts: the keys a run is typed with, each at its tick. What --record writes, --keys reads.
//
//   # comment
//   seed 42
//   120 D D Enter
//   150 Up q Esc
//
// Called by the program as it reads --keys, by the record as it writes each key typed (--record),
// and by the trace as it names a frame's key.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform/machine/keyboard.h"

// A script longer than this is refused rather than read: 4 MiB is some 350,000 keys as --record
// writes them, days of play, and at most a million entries of one key, about 140 MB in memory.
constexpr size_t KEY_SCRIPT_MAX_BYTES = 4 << 20;

struct KeyScriptEntry {
    int64_t tick = 0;
    std::vector<TypedKey> keys;
};

struct KeyScript {
    std::optional<uint64_t> seed;
    std::vector<KeyScriptEntry> entries;
};

// Parses a whole script. On a malformed entry returns false with a message naming the file and
// line, the entry's words shown as shownText shows them. A UTF-16 or UTF-32 script is refused
// as such.
bool parseKeyScript(std::string_view text, const std::string& fileName, KeyScript& script,
                    std::string& error);

// The keys with a name of their own (Space, Enter, Esc, Tab, Backspace, Up, Down, Left, Right):
// the key of that name, in any case (the key map's), or none.
std::optional<TypedKey> namedKeyAnyCase(std::string_view name);

// The key's name in script notation: the character itself, or Space, Enter, Esc, Tab, Backspace,
// Up, Down, Left, Right; anything else as #NNN (its decimal code) or #0+X (an extended key).
std::string keyScriptName(TypedKey key);
// The same for a key as pollKey returns it ("" for none).
std::string keyScriptName(std::string_view polledKey);
