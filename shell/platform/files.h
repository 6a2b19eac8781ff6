#pragma once
// Files in the game's two folders: the sheet folder, from which the sprite sheets are read, and the
// data folder, where Defaults.set and the screenshots are read and written. With --data, or in a
// build's own data folder, the two are one folder; an installed game reads the installed sheets
// and keeps the player's files in the player's own folder. Names match regardless of case and
// blanks before the dot are ignored, as the game builds its sheet names from blank-padded fields.
// Only plain names are opened: a name with a path separator is refused.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Both folders the same.
void setDataFolder(const std::filesystem::path& folder);
void setDataFolders(const std::filesystem::path& sheets, const std::filesystem::path& data);
const std::filesystem::path& dataFolder();
const std::filesystem::path& sheetFolder();

// The canonical form of a name: blanks before the dot dropped, upper case.
std::string normalisedFileName(std::string_view name);
// The file in the data folder whose name matches, if there is one.
std::optional<std::filesystem::path> findDataFile(std::string_view name);

// The whole file; a missing or unreadable file ends the program with a failure naming it.
std::vector<uint8_t> readDataFile(std::string_view name);
// The same for the sheet folder.
std::optional<std::filesystem::path> findSheetFile(std::string_view name);
std::vector<uint8_t> readSheetFile(std::string_view name);

// Creates or replaces the file so that it holds either its old or its new content at every moment:
// the bytes go to a temporary file in the same folder, are flushed, and the temporary is renamed
// over the old file. A failure ends the program with a message and leaves the old file as it was.
void writeDataFile(std::string_view name, std::string_view bytes);

// Gives the data folder the sheet folder's copy of the file when it has none of its own, as
// writeDataFile writes it; the default Defaults.set of an installed game reaches the player's own
// folder this way. Nothing happens when both folders are one.
void provideDataFile(std::string_view name);

// ---- where the folders are, for a run without --data ------------------------------------------

struct DataSearch {
    // The folder of the running program; empty if unknown.
    std::filesystem::path programFolder;
    // The data of the install the program was built for, e.g. /usr/local/share/grall.
    std::filesystem::path installedData;
    std::string xdgDataHome;  // $XDG_DATA_HOME, as set or empty
    std::string home;         // the player's home folder
};

struct DataFolders {
    std::filesystem::path sheets;
    std::filesystem::path data;
    // The data folder is the player's own (not the sheet folder): it may still have to be made.
    bool playersOwn = false;
};

// The search of this program: its own folder, the install it was built for, the environment.
DataSearch thisProgramsSearch();

// A build's data folder beside the program holds everything (unless the player may not write it:
// then it gives the sheets only); else the installed data beside it (../share/grall from bin/) or
// of the configured install give the sheets. The player's own folder, $XDG_DATA_HOME/grall (by
// default ~/.local/share/grall), holds the rest. Where no data is found, the program fails with a
// message saying where it looked.
DataFolders findDataFolders(const DataSearch& search);

// Makes the data folder and the folders above it that are missing, each readable by the player
// alone; failing that, the program fails with a message naming the folder.
void makeDataFolder();
