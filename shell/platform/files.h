#pragma once
// Files: those of the data folder, the files named on the command line and the outputs a run
// writes.
//
// In the data folder names match regardless of case and blanks before the dot are ignored, as
// the game builds its sheet names from blank-padded fields. Only plain names are opened: a name
// with a path separator is refused.
//
// Every read takes a regular file only, opened without waiting (a FIFO or a device in its place
// is refused, never waited on or read without end), and at most as many bytes as its format can
// use: a longer file is refused.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

void setDataFolder(const std::filesystem::path& folder);
const std::filesystem::path& dataFolder();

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

// Creates or replaces the file so that it holds either its old or its new content at every moment:
// the bytes go to a temporary file beside it (".NAME.XXXXXX"), are flushed, and the temporary is
// renamed over the old file, and the folder is flushed. A file that is a symbolic link is
// followed, and its target is replaced the same way, in its own folder. The replacement keeps
// the old file's mode (and owner, where the run may give it). A file the user made read-only is
// refused; temporaries of earlier saves that were cut short (no running save holds them) are
// removed. A failure ends the program with a message and leaves the old file as it was.
void writeDataFile(std::string_view name, std::string_view bytes);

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
