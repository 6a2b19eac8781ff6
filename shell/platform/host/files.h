#pragma once
// Files: those of the game's two folders, the files named on the command line and the outputs a
// run writes.
//
// The sheet folder is where the sprite sheets are read; the data folder is where Defaults.set and
// the screenshots are read and written. With --data, or in a build's own data folder, the two are
// one folder; an installed game reads the installed sheets and keeps the player's files in the
// player's own folder. In these folders names match regardless of case and blanks before the dot
// are ignored, as the game builds its sheet names from blank-padded fields. Only plain names are
// opened: a name with a path separator is refused.
//
// Every read takes a regular file only, opened without waiting (a FIFO or a device in its place
// is refused, never waited on or read without end), and at most as many bytes as its format can
// use: a longer file is refused.
//
// Called by the game as it loads its sheets and reads and saves Defaults.set, by the program as it
// reads the files its options name, and by every output (trace, record, digests, screenshots,
// window.ini) as it writes.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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
// The file in the data folder whose name matches, if there is one. The name as asked is looked up
// first; the folder is listed only when it is not there, and that listing is kept while the
// folder stays unchanged, so a folder of many files is listed once, not at every load.
std::optional<std::filesystem::path> findDataFile(std::string_view name);

// The whole regular file, at most maxBytes long. False with the reason otherwise: "it is a FIFO,
// not a regular file", "it is larger than 4096 bytes", the system's reason.
bool readRegularFile(const std::filesystem::path& file, size_t maxBytes,
                     std::vector<uint8_t>& bytes, std::string& error);

// The whole data file, at most maxBytes long; a file that is missing, cannot be read, is no
// regular file or is longer ends the program with a failure naming it.
std::vector<uint8_t> readDataFile(std::string_view name, size_t maxBytes);
// The same for the sheet folder.
std::optional<std::filesystem::path> findSheetFile(std::string_view name);
std::vector<uint8_t> readSheetFile(std::string_view name, size_t maxBytes);
// Reads every sheet of the sheet folder now (each at most maxBytes) and serves readSheetFile from
// these bytes from then on, so that frames played again read no file. A name two files share in
// different cases, and a file that cannot be read, are left to the folder.
void keepSheetFiles(size_t maxBytes);

// From now on stands in for the data folder's file of this name: reads give these bytes, writes
// replace them in memory, and the folder's own file is neither read nor written. (An online
// session's joiner plays with the host's Defaults.set and leaves its own alone.) A fault found in
// the bytes is the origin's ("Defaults.set from the host at ADDRESS"), not the folder's file's.
void setDataFileStandIn(std::string_view name, std::string bytes, std::string origin = {});
// Where the data file's bytes come from, for a line on a fault in them: "NAME in FOLDER", or the
// stand-in's origin.
std::string dataFileOrigin(std::string_view name);

// Creates or replaces the file so that it holds either its old or its new content at every moment:
// the bytes go to a temporary file beside it (".NAME.XXXXXX"), are flushed, and the temporary is
// renamed over the old file, and the folder is flushed. A file that is a symbolic link is
// followed, and its target is replaced the same way, in its own folder. The replacement keeps
// the old file's mode (and owner, where the run may give it). A file the user made read-only is
// refused; temporaries of earlier saves that were cut short (no running save holds them) are
// removed. Copies of the game saving into one folder at once each save whole: the folder's lock
// keeps one copy's clean-up from a temporary another has just made. A failure ends the program
// with a message and leaves the old file as it was; the folder is opened before the rename, so a
// save that could not flush it has replaced nothing.
void writeDataFile(std::string_view name, std::string_view bytes);

// Gives the data folder the sheet folder's copy of the file when it has none of its own, as
// writeDataFile writes it; the default Defaults.set of an installed game reaches the player's own
// folder this way. Nothing happens when both folders are one.
void provideDataFile(std::string_view name, size_t maxBytes);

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

// Writes a new file that appears whole or not at all: the bytes go to a temporary file beside it,
// are flushed, and the temporary takes the name only if nothing has it, so an existing file is
// never replaced. False with the reason otherwise (alreadyThere tells that the name was taken),
// leaving nothing behind.
bool writeNewFile(const std::filesystem::path& file, std::string_view bytes, std::string& error,
                  bool* alreadyThere = nullptr);

// A file a run writes as it goes, a line at a time: the trace, the record, the digests. Each
// write reaches the file at once, so a run that is killed leaves what it did.
struct OutputFile {
    int fd = -1;
    std::filesystem::path path;
    // A regular file the run truncated or created: removed when a write to it fails, as its
    // content is then neither the old one nor a whole new one.
    bool removable = false;
    dev_t device = 0;
    ino_t inode = 0;
};

bool openOutputFile(const std::filesystem::path& file, OutputFile& output, std::string& error);
bool writeOutput(OutputFile& output, std::string_view bytes, std::string& error);
// The same, and a failed write removes the file and ends the program with "cannot write WHAT
// PATH: reason".
void writeOutputOrFail(OutputFile& output, std::string_view bytes, const std::string& what);
// Closes the file; false with the reason when that failed.
bool closeOutputFile(OutputFile& output, std::string& error);
// Closes the file after a failed write and removes it when the run made it.
void discardOutputFile(OutputFile& output);
bool isOpen(const OutputFile& output);

// While the frames that wrote them may still be taken back (a session's rollback, the sync test),
// the outputs wait in a stage: each action writes one thing when its frame is confirmed and
// returns "" or the fault, and the actions of a frame taken back are dropped unwritten.
using StagedOutput = std::function<std::string()>;
// The stage the outputs go to from now on; nullptr: straight to their files.
void stageOutputsIn(std::vector<StagedOutput>* stage);
std::vector<StagedOutput>* outputStage();
// Writes the staged outputs in order and empties the stage; a fault ends the program.
void writeStagedOutputs(std::vector<StagedOutput>& stage);

// writeDataFile for a file the player's play writes (Defaults.set): a failure is failOrNote's, so
// that in a window the game goes on without the file, and headless the run fails.
void saveDataFile(std::string_view name, std::string_view bytes);
