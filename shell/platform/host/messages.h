#pragma once
// Text from outside the program (a file's bytes, a path, an option's value) as a message quotes
// it, so that every message stays one clean line whatever the bytes: control characters and bytes
// that are not UTF-8 show as \xNN, characters that are invisible or break or turn the line (the
// byte-order mark, the C1 controls, the line separators, the bidirectional marks) as \uXXXX, and
// a long text is cut after a number of characters, with "…".
//
// Called by every message that quotes outside text, as it builds its one line.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The characters of a quoted value a message keeps.
constexpr size_t QUOTED_CHARACTERS = 60;
// A path is kept whole up to the longest one the system opens.
constexpr size_t PATH_CHARACTERS = 4096;
// The whole line, as the last guard.
constexpr size_t MESSAGE_CHARACTERS = 32768;

std::string shownText(std::string_view text, size_t maxCharacters = QUOTED_CHARACTERS);
std::string shownPath(const std::filesystem::path& path);
// A message as it is printed: made one line, should any part of it not have been shown yet.
std::string oneLine(std::string_view message);
