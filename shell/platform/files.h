#pragma once
// Files in the data folder. Names match regardless of case and blanks before the dot are ignored,
// as the game builds its sheet names from blank-padded fields. Only plain names are opened: a name
// with a path separator is refused.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

void setDataFolder(const std::filesystem::path& folder);
const std::filesystem::path& dataFolder();

// The canonical form of a name: blanks before the dot dropped, upper case.
std::string normalisedFileName(std::string_view name);
// The file in the data folder whose name matches, if there is one.
std::optional<std::filesystem::path> findDataFile(std::string_view name);

// The whole file; a missing or unreadable file ends the program with a failure naming it.
std::vector<uint8_t> readDataFile(std::string_view name);

// Creates or replaces the file so that it holds either its old or its new content at every moment:
// the bytes go to a temporary file in the same folder, are flushed, and the temporary is renamed
// over the old file. A failure ends the program with a message and leaves the old file as it was.
void writeDataFile(std::string_view name, std::string_view bytes);
