/*
 * Finds, reads and replaces whole files in two folders, one for the sprite sheets and one for the
 * player's data, matching names without regard to case. findDataFolders works out which folders
 * those are from what thisProgramsSearch gathers; setDataFolders stores them in platform, where
 * the other calls look them up. They must therefore be set before makeDataFolder or any file call.
 * Lookups through findFileIn report a missing file as an empty result, while reads and writes end
 * in failProgram.
 */
#include "shell/platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "shell/platform/ending.h"
#include "shell/platform/state.h"

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Keeps a name from leading out of its folder: no separator of either kind, no "." or "..", and no
// NUL, at which a system call would cut the name short.
bool isPlainName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name != "." && name != "..";
}

void requirePlainName(const std::filesystem::path& folder, std::string_view name) {
    if (!isPlainName(name)) {
        failProgram("refused to open '" + std::string(name) +
                    "': only plain file names in the data folder " + folder.string() +
                    " are opened");
    }
}

// The files of the folder whose names match, in name order; a folder that cannot be listed is a
// failure naming it.
std::vector<std::filesystem::path> matchingFiles(const std::filesystem::path& folder,
                                                 std::string_view name) {
    std::string wanted = normalisedFileName(name);
    std::error_code ec;
    std::vector<std::filesystem::path> matches;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) {
        failProgram("cannot open " + std::string(name) + ": data folder " + folder.string() +
                    " cannot be read: " + ec.message());
    }
    for (const auto& entry : entries) {
        std::string candidate = entry.path().filename().string();
        // Folders are passed over even when their name matches; if the kind of an entry cannot be
        // told, it stays a candidate.
        if (normalisedFileName(candidate) == wanted && !entry.is_directory(ec)) {
            matches.push_back(entry.path());
        }
    }
    // Directory order is arbitrary; sorting makes the choice in bestMatch the same on each run.
    std::sort(matches.begin(), matches.end());
    return matches;
}

// Several files differing only in case: the one spelt as asked, else the first in name order.
std::optional<std::filesystem::path> bestMatch(std::string_view name,
                                               const std::vector<std::filesystem::path>& matches) {
    if (matches.empty()) return std::nullopt;
    for (const auto& match : matches) {
        if (match.filename() == std::string(name)) return match;
    }
    // Asked for "defaults.set" with "DEFAULTS.SET" and "Defaults.set" there, neither is spelt so,
    // and "DEFAULTS.SET" wins because capitals sort first.
    return matches.front();
}

// The mode a replacement keeps: the old file's, or what a new file would get.
mode_t replacementMode(const std::filesystem::path& target) {
    struct stat old {};
    if (stat(target.c_str(), &old) == 0) return old.st_mode & 07777;
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives a
    // new file 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Goes on until all bytes are taken, as write may accept fewer than it is offered: if 4 of 10 go
// first, the next call starts at byte 4 with 6 left. A call interrupted by a signal is simply
// repeated.
void writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is chosen here for the message.
            if (n == 0) errno = ENOSPC;
            throw std::system_error(errno, std::generic_category(), "write failed");
        }
        done += static_cast<size_t>(n);
    }
}

// The temporary file's bytes on the disk, then the file under its final name.
void writeAndReplace(int& fd, const std::string& temporary, const std::filesystem::path& target,
                     std::string_view bytes) {
    writeAll(fd, bytes);
    // mkstemp makes its file readable and writable by the owner alone; without this the
    // replacement would lose the old file's mode.
    if (fchmod(fd, replacementMode(target)) != 0) {
        throw std::system_error(errno, std::generic_category(), "setting its mode failed");
    }
    // The bytes must be on the disk before the rename, or a power cut could leave the final name
    // on an incomplete file.
    if (fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush failed");
    int closed = close(fd);
    // Cleared before the result is looked at, so that the handler in writeDataFile does not close
    // the descriptor a second time.
    fd = -1;
    if (closed != 0) throw std::system_error(errno, std::generic_category(), "close failed");
    // The switch is atomic within one file system: a reader sees the old file or the new one,
    // never a part.
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "rename failed");
    }
}

std::optional<std::filesystem::path> findFileIn(const std::filesystem::path& folder,
                                                std::string_view name) {
    if (!isPlainName(name)) return std::nullopt;
    std::error_code ec;
    // Checked first because matchingFiles treats an unreadable folder as a failure, while here a
    // missing folder just means the file is not found.
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return bestMatch(name, matchingFiles(folder, name));
}

std::vector<uint8_t> readFileIn(const std::filesystem::path& folder, std::string_view name) {
    requirePlainName(folder, name);
    auto path = bestMatch(name, matchingFiles(folder, name));
    if (!path) {
        failProgram("cannot open " + std::string(name) + ": no such file in data folder " +
                    folder.string());
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) failProgram("cannot open " + path->string() + ": " + std::strerror(errno));
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) failProgram("cannot read " + path->string() + ": " + std::strerror(errno));
    return bytes;
}

}  // namespace

// With one folder for both, provideDataFile has nothing to copy.
void setDataFolder(const std::filesystem::path& folder) {
    setDataFolders(folder, folder);
}

void setDataFolders(const std::filesystem::path& sheets, const std::filesystem::path& data) {
    platform.sheetFolder = sheets;
    platform.dataFolder = data;
}

const std::filesystem::path& dataFolder() {
    return platform.dataFolder;
}

const std::filesystem::path& sheetFolder() {
    return platform.sheetFolder;
}

// Gives the form in which names are compared: capitals, with the spaces before the first dot
// dropped. "Defaults .set" becomes "DEFAULTS.SET"; a name without a dot loses its trailing spaces.
std::string normalisedFileName(std::string_view name) {
    std::string base(name), extension;
    if (auto dot = base.find('.'); dot != std::string::npos) {
        extension = base.substr(dot);
        base.resize(dot);
    }
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return upper(base + extension);
}

std::optional<std::filesystem::path> findDataFile(std::string_view name) {
    return findFileIn(platform.dataFolder, name);
}

std::vector<uint8_t> readDataFile(std::string_view name) {
    return readFileIn(platform.dataFolder, name);
}

std::optional<std::filesystem::path> findSheetFile(std::string_view name) {
    return findFileIn(platform.sheetFolder, name);
}

std::vector<uint8_t> readSheetFile(std::string_view name) {
    return readFileIn(platform.sheetFolder, name);
}

void writeDataFile(std::string_view name, std::string_view bytes) {
    requirePlainName(platform.dataFolder, name);
    // Replace the file that is there under whatever case it has, or create it as named.
    std::filesystem::path target =
        findDataFile(name).value_or(platform.dataFolder / std::string(name));
    // The leading dot and the suffix keep a leftover temporary file from matching the target's
    // name in a later lookup. It lies in the data folder so that the rename stays within one
    // folder.
    std::string temporaryName = ".";
    temporaryName.append(target.filename().string()).append(".XXXXXX");
    std::string temporary = (platform.dataFolder / temporaryName).string();
    // mkstemp fills in the X's in place, so the string then holds the real name.
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        failProgram("cannot write " + target.string() + ": cannot create a temporary file in " +
                    platform.dataFolder.string() + ": " + std::strerror(errno));
    }
    try {
        writeAndReplace(fd, temporary, target, bytes);
    } catch (const std::system_error& error) {
        if (fd >= 0) close(fd);
        // The rename is the last step that can throw, so the old file is still whole here and only
        // the temporary one goes.
        unlink(temporary.c_str());
        failProgram("cannot write " + target.string() + ": " + error.what());
    }
    // The rename itself reaches the disk with the folder.
    int dir = open(platform.dataFolder.c_str(), O_RDONLY | O_DIRECTORY);
    // The file already has its final name, so a folder that cannot be opened is no failure.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// Copies a file from the sheet folder once, under the name asked for. A copy already in the data
// folder stays as it is, so the player's changes survive.
void provideDataFile(std::string_view name) {
    if (platform.dataFolder == platform.sheetFolder || findDataFile(name)) return;
    const std::vector<uint8_t> bytes = readSheetFile(name);
    writeDataFile(name,
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- where the folders are --------------------------------------------------------------------

#ifndef GRALL_INSTALLED_DATA
#define GRALL_INSTALLED_DATA ""
#endif

DataSearch thisProgramsSearch() {
    DataSearch search;
    std::error_code ec;
    // The link leads to the running executable. If it cannot be read, programFolder stays empty
    // and findDataFolders skips the places derived from it.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) search.programFolder = program.parent_path();
    search.installedData = GRALL_INSTALLED_DATA;
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) search.xdgDataHome = xdg;
    // An empty HOME counts as unset; the user database is then asked.
    if (const char* home = std::getenv("HOME"); home && *home) {
        search.home = home;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        search.home = entry->pw_dir;
    }
    return search;
}

namespace {

bool isFolder(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// $XDG_DATA_HOME/grall; a relative $XDG_DATA_HOME is to be ignored, as the XDG rules say.
std::filesystem::path playersOwnFolder(const DataSearch& search) {
    // With HOME as /home/player and no absolute XDG_DATA_HOME, this gives
    // /home/player/.local/share/grall.
    std::filesystem::path base;
    if (!search.xdgDataHome.empty() && search.xdgDataHome.front() == '/') {
        base = search.xdgDataHome;
    } else if (!search.home.empty()) {
        base = std::filesystem::path(search.home) / ".local" / "share";
    } else {
        failProgram(
            "cannot find the player's own folder: neither XDG_DATA_HOME nor HOME is set; name a "
            "folder for Defaults.set and the screenshots with --data DIR");
    }
    return base / "grall";
}

}  // namespace

// Takes the first folder that exists: data beside the program, then share/grall next to the
// program's folder, then the configured one. The last member of the result is true when the
// player's own folder holds the data, and false when one writable folder serves for both.
DataFolders findDataFolders(const DataSearch& search) {
    std::vector<std::filesystem::path> lookedIn, installed;
    if (!search.programFolder.empty()) {
        const std::filesystem::path built = search.programFolder / "data";
        if (isFolder(built)) {
            // A build the player may not write, such as another user's: its sheets, and the
            // player's own folder for the rest.
            if (access(built.c_str(), W_OK) == 0) return DataFolders{built, built, false};
            return DataFolders{built, playersOwnFolder(search), true};
        }
        lookedIn.push_back(built);
        // A program in /usr/bin gives /usr/share/grall; normalising resolves the ".." in the text
        // alone, so the comparison with the configured folder works.
        installed.push_back((search.programFolder / ".." / "share" / "grall").lexically_normal());
    }
    const std::filesystem::path configured = search.installedData.lexically_normal();
    // A configured folder equal to the one beside the program would be named twice in the failure
    // message.
    if (!configured.empty() && (installed.empty() || installed.front() != configured)) {
        installed.push_back(configured);
    }
    for (const auto& folder : installed) {
        if (isFolder(folder)) return DataFolders{folder, playersOwnFolder(search), true};
    }
    lookedIn.insert(lookedIn.end(), installed.begin(), installed.end());
    std::string places;
    for (size_t i = 0; i < lookedIn.size(); ++i) {
        // Three places read "a, b and c": the second follows a comma, the last an "and".
        if (i > 0) places += i + 1 == lookedIn.size() ? " and " : ", ";
        places += lookedIn[i].string();
    }
    if (places.empty()) places = "nowhere: the program's own folder is unknown";
    failProgram("no game data found (looked in " + places +
                "); name the folder of the sprite sheets and Defaults.set with --data DIR");
}

// Makes each missing folder along the path, from the top down, as mkdir makes just one level. New
// ones are open to their owner alone; those already there keep their mode.
void makeDataFolder() {
    std::filesystem::path made;
    for (const auto& part : platform.dataFolder) {
        made /= part;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            failProgram("cannot make the player's own folder " + platform.dataFolder.string() +
                        ": " + made.string() + ": " + std::strerror(errno));
        }
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the end of the path is
    // checked to be a folder.
    if (!isFolder(platform.dataFolder)) {
        failProgram("cannot make the player's own folder " + platform.dataFolder.string() +
                    ": something else of that name is in the way");
    }
}
