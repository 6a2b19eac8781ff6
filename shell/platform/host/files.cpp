/*
 * Finds, reads and replaces files in a sheet folder and a data folder, and keeps the output files
 * a run writes as it goes. A read looks at bytes held in memory, then has locateFile try the exact
 * name and a cached listing that ignores case, and ends in readRegularFile. A save writes a locked
 * temporary beside its target, flushes it and renames it, then drops both listings. Folders,
 * listings and held bytes are shared through platform, so the folders must be set before names are
 * looked up. Failures throw through failProgram, except where a function hands back an error text.
 */
#include "shell/platform/host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <system_error>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/state.h"

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper takes only values of an unsigned char or EOF, so a byte above 127 must not reach it
    // as a negative char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string reason(int error) {
    return std::strerror(error);
}

bool isPlainName(std::string_view name) {
    // A name that passes, joined to a folder, is an entry directly in that folder. A NUL byte is
    // refused because it would cut the path short once it is passed on as a C string.
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name != "." && name != "..";
}

void requirePlainName(const std::filesystem::path& folder, std::string_view name) {
    if (!isPlainName(name)) {
        failProgram("refused to open '" + shownText(name) +
                    "': only plain file names in the data folder " + shownPath(folder) +
                    " are opened");
    }
}

// ---- the folders' names ------------------------------------------------------------------------

bool sameMoment(const DataFolderIndex& index, const struct stat& folder) {
    // Device and inode tell whether it is the same folder, the times whether its entries changed:
    // adding, removing or renaming one moves the folder's modification time.
    return index.device == folder.st_dev && index.inode == folder.st_ino &&
           index.changed[0] == folder.st_mtim.tv_sec &&
           index.changed[1] == folder.st_mtim.tv_nsec &&
           index.changed[2] == folder.st_ctim.tv_sec && index.changed[3] == folder.st_ctim.tv_nsec;
}

// Lists the folder into the index; a folder that cannot be listed is a failure naming it.
void listFolder(const std::filesystem::path& path, DataFolderIndex& index, std::string_view asked,
                const struct stat& folder) {
    // The times come from a stat made before the folder is opened, so a change during the listing
    // leaves the folder newer than the index and the next lookup lists again. The index stays
    // invalid until the names are sorted, and only the count of listings carries over.
    index = DataFolderIndex{false,
                            path,
                            folder.st_dev,
                            folder.st_ino,
                            {folder.st_mtim.tv_sec, folder.st_mtim.tv_nsec, folder.st_ctim.tv_sec,
                             folder.st_ctim.tv_nsec},
                            {},
                            index.listings + 1};
    DIR* entries = opendir(path.c_str());
    int error = entries ? 0 : errno;
    while (entries) {
        // readdir returns null both at the end and on an error; errno tells them apart only if it
        // was zero before the call.
        errno = 0;
        const dirent* entry = readdir(entries);
        if (!entry) {
            error = errno;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // std::move is only a cast here: the key is made from the name before emplace_back takes
        // the name's contents.
        index.names.emplace_back(normalisedFileName(name), std::move(name));
    }
    if (entries) closedir(entries);
    if (error != 0) {
        index.names.clear();
        failProgram("cannot open " + shownText(asked) + ": data folder " + shownPath(path) +
                    " cannot be read: " + reason(error));
    }
    // Pairs sort by normalised name and then by real name. That gives lower_bound its order in
    // locateFile and settles which of several matches comes first: "BALL.SPR" before "ball.spr",
    // both under the key "BALL.SPR".
    std::sort(index.names.begin(), index.names.end());
    index.valid = true;
}

bool isFolder(const std::filesystem::path& file) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder too.
    return stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The name as asked when the folder has it; else, of the files whose names match, the first in
// name order. A folder of a matching name is no file.
std::optional<std::filesystem::path> locateFile(const std::filesystem::path& path,
                                                DataFolderIndex& index, std::string_view name,
                                                bool& fromIndex) {
    fromIndex = false;
    std::filesystem::path asked = path / std::string(name);
    struct stat info {};
    // The exact name costs one stat and needs no listing. A folder of that name does not end the
    // search, as a file whose name differs in case may still match.
    if (stat(asked.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return asked;
    struct stat folder {};
    if (stat(path.c_str(), &folder) != 0) {
        const std::string why = reason(errno);
        failProgram("cannot open " + shownText(name) + ": data folder " + shownPath(path) +
                    " cannot be read: " + why);
    }
    // Tells whether the listing was made in this call. If so, one pass over it is enough; a kept
    // listing that has no match gets a second pass after a new listing.
    bool fresh = false;
    if (!index.valid || index.folder != path || !sameMoment(index, folder)) {
        listFolder(path, index, name, folder);
        fresh = true;
    }
    const std::string wanted = normalisedFileName(name);
    for (int pass = 0; pass < 2; ++pass) {
        // Finds the first entry with the wanted key; all entries that share the key follow it
        // directly, so the loop below stops at the first different one.
        auto candidate = std::lower_bound(
            index.names.begin(), index.names.end(), wanted,
            [](const auto& entry, const std::string& key) { return entry.first < key; });
        for (; candidate != index.names.end() && candidate->first == wanted; ++candidate) {
            std::filesystem::path file = path / candidate->second;
            if (!isFolder(file)) {
                // True only for an answer out of a listing kept from an earlier call, which may be
                // out of date. readFileIn tries again only in that case.
                fromIndex = !fresh;
                return file;
            }
        }
        // A file added within the moment the folder's time was taken is seen by a new listing.
        if (fresh) break;
        listFolder(path, index, name, folder);
        fresh = true;
    }
    return std::nullopt;
}

// ---- reading ----------------------------------------------------------------------------------

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "it is a character device, not a regular file";
    if (S_ISBLK(mode)) return "it is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// length 0: not known.
std::string tooLong(uint64_t length, size_t maxBytes) {
    const std::string allowed = "the " + std::to_string(maxBytes) + " bytes allowed";
    if (length == 0) return "it is longer than " + allowed;
    return "it is " + std::to_string(length) + " bytes long, longer than " + allowed;
}

// ---- writing ----------------------------------------------------------------------------------

void writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than it was given, so the loop goes on from where it stopped.
        // A call interrupted by a signal before it wrote anything is simply repeated.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so a reason is put there for the exception to carry.
            if (n == 0) errno = ENOSPC;
            throw std::system_error(errno, std::generic_category(), "write failed");
        }
        done += static_cast<size_t>(n);
    }
}

mode_t newFileMode() {
    // The mask can only be read by setting another, so it is put back at once. With a mask of 022
    // a new file gets 0644; without this it would keep the 0600 that mkostemp gives its files.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file a name leads to through symbolic links: the link's target is replaced, not the link.
std::filesystem::path followLinks(std::filesystem::path file) {
    // Links that lead in a circle end here with ELOOP after 40 hops. A name where nothing exists
    // is returned as it is, so a link to a missing file leads to that file being created.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return file;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(file, ec);
        if (ec) return file;
        // A relative target counts from the link's own folder: "data/a" linking to "../b" becomes
        // "data/../b".
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    throw std::system_error(ELOOP, std::generic_category(), "following its links failed");
}

// The part of the target's name a temporary's name holds: short enough that the temporary's name
// is no longer than the longest name a file may have, 255 bytes.
std::string temporaryStem(const std::filesystem::path& target) {
    // The two dots and six characters around the stem add 8 bytes, so the longest name is 248.
    return target.filename().string().substr(0, 240);
}

// A temporary file of our own naming beside the target: "." + name + "." + six letters or
// digits, as mkstemp makes them.
bool isTemporaryOf(const std::string& candidate, const std::string& targetName) {
    // For "Defaults.set", 12 characters long, the stem is 14: the second dot stands at index 13,
    // the six random characters at 14 to 19, and the whole name has 20.
    const size_t stem = targetName.size() + 2;
    if (candidate.size() != stem + 6 || candidate[0] != '.' ||
        candidate.compare(1, targetName.size(), targetName) != 0 || candidate[stem - 1] != '.') {
        return false;
    }
    return std::all_of(candidate.begin() + static_cast<ptrdiff_t>(stem), candidate.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporaries that saves cut short left beside the target. A running save holds a
// lock on its temporary, so only those of ended runs go.
void removeStaleTemporaries(const std::filesystem::path& folder, const std::string& targetName) {
    // With the error code no exception is thrown: a folder that cannot be listed, or a step that
    // fails, ends the clean-up and the save goes on.
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        const std::filesystem::path file = entries->path();
        if (!isTemporaryOf(file.filename().string(), targetName)) continue;
        // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps a FIFO of such a name from
        // holding up the open.
        int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        struct stat named {};
        // The lock is refused while the save that made the temporary still holds it. Once it is
        // granted, device and inode are compared again, because the name may by then belong to
        // another file, which must not be removed.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            unlink(file.c_str());
        }
        close(fd);
    }
}

// Refuses a file the user made read-only: its owner's write permission taken away (or, for a
// file of another owner, everyone's). The folder's permission alone would let a rename replace it.
void requireWritable(const struct stat& old) {
    // Another owner's file of mode 0644 passes, since 0644 & 0222 leaves 0200; one of mode 0444 is
    // refused whoever owns it.
    const bool readOnly =
        old.st_uid == geteuid() ? (old.st_mode & S_IWUSR) == 0 : (old.st_mode & 0222) == 0;
    if (readOnly) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(old.st_mode & 07777));
        throw std::system_error(EACCES, std::generic_category(),
                                std::string("it is read-only (mode ") + mode + ")");
    }
}

// The temporary's bytes on the disk with the old file's mode and owner, then the file under its
// final name, then that name on the disk. The temporary stays locked until it has its name.
void writeAndReplace(int fd, const std::string& temporary, const std::filesystem::path& target,
                     const struct stat* old, std::string_view bytes) {
    writeAll(fd, bytes);
    if (old && (old->st_uid != geteuid() || old->st_gid != getegid())) {
        // Only root may give a file away; anyone else's replacement is their own.
        if (fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM) {
            throw std::system_error(errno, std::generic_category(), "setting its owner failed");
        }
    }
    // The mode comes after the owner, because a change of owner can clear the set-user-ID and
    // set-group-ID bits. A file that is new has no old mode and gets the one the umask allows.
    if (fchmod(fd, old ? old->st_mode & 07777 : newFileMode()) != 0) {
        throw std::system_error(errno, std::generic_category(), "setting its mode failed");
    }
    // The bytes must be on the disk before the rename; otherwise a crash could leave the final
    // name on a file that is empty or cut, with the old contents gone.
    if (fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush failed");
    // The rename puts the new file in place of the old in one step, so a reader finds either the
    // whole old file or the whole new one.
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "rename failed");
    }
}

// The folder, open for its lock and its flush: opened before anything is written, so that a
// save that cannot flush it fails before it replaces the file.
class SaveFolder {
  public:
    explicit SaveFolder(const std::filesystem::path& folder)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::system_error(errno, std::generic_category(), "opening its folder failed");
        }
    }
    ~SaveFolder() {
        unlock();
        close(fd_);
    }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    // Held while stale temporaries are removed and a new one is made and locked, so that no other
    // copy's clean-up takes a temporary in the moment before its lock. A copy holding it for
    // longer than a save takes (stopped, say) is waited for two seconds at most: the save goes on.
    void lock() {
        // 10000 tries, 200 microseconds apart, make the two seconds. The caller is not told
        // whether the lock was got: an error other than a busy lock or a signal gives up at once,
        // and the save goes on without it.
        for (int tries = 0; tries < 10000; ++tries) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            usleep(200);
        }
    }
    void unlock() {
        // May be called twice: writeDataFile unlocks early, and the destructor calls this again on
        // every way out.
        if (locked_) flock(fd_, LOCK_UN);
        locked_ = false;
    }

    // The folder's entries on the disk: the rename is part of the save.
    void flush() const {
        // A file system that cannot flush a folder says EINVAL; there is nothing more to do there.
        if (fsync(fd_) != 0 && errno != EINVAL) {
            throw std::system_error(errno, std::generic_category(), "flushing its folder failed");
        }
    }

  private:
    int fd_;
    bool locked_ = false;
};

std::filesystem::path folderOf(const std::filesystem::path& file) {
    // A bare file name has an empty parent path, which cannot be opened as a folder; "." stands
    // for the same place.
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// A temporary file beside the target, created with mkstemp; -1 with errno set when it cannot be.
int makeTemporary(const std::filesystem::path& target, std::string& temporary) {
    std::string name = ".";
    name.append(temporaryStem(target)).append(".XXXXXX");
    // mkostemp replaces the six X in this string itself, so the caller is left with the name the
    // file really has. The temporary must lie in the target's folder, as rename does not work
    // across file systems.
    temporary = (folderOf(target) / name).string();
    return mkostemp(temporary.data(), O_CLOEXEC);
}

bool sameFile(const std::filesystem::path& file, dev_t device, ino_t inode) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link put at this path does not pass for the file,
    // even if it leads there.
    return lstat(file.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

std::optional<std::filesystem::path> findFileIn(const std::filesystem::path& folder,
                                                DataFolderIndex& index, std::string_view name) {
    // A name or folder that cannot be used just finds nothing here, while readFileIn ends the run
    // over it. The folder is checked first because locateFile fails the program when it cannot
    // look at it.
    if (!isPlainName(name)) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    bool fromIndex = false;
    return locateFile(folder, index, name, fromIndex);
}

std::vector<uint8_t> readFileIn(const std::filesystem::path& folder, DataFolderIndex& index,
                                std::string_view name, size_t maxBytes) {
    requirePlainName(folder, name);
    for (int attempt = 0;; ++attempt) {
        bool fromIndex = false;
        auto path = locateFile(folder, index, name, fromIndex);
        if (!path) {
            failProgram("cannot open " + shownText(name) + ": no such file in data folder " +
                        shownPath(folder));
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (readRegularFile(*path, maxBytes, bytes, error)) return bytes;
        // A kept listing may name a file removed since: the folder is listed again.
        std::error_code ec;
        // Only one retry, and only when the path came from a kept listing and the file is gone.
        // Marking the index invalid makes locateFile list the folder again; any other failure is
        // reported as it stands.
        if (fromIndex && attempt == 0 && !std::filesystem::exists(*path, ec)) {
            index.valid = false;
            continue;
        }
        failProgram("cannot read " + shownPath(*path) + ": " + error);
    }
}

}  // namespace

void setDataFolder(const std::filesystem::path& folder) {
    setDataFolders(folder, folder);
}

void setDataFolders(const std::filesystem::path& sheets, const std::filesystem::path& data) {
    // The listings need no reset here: locateFile compares the folder a listing was made of with
    // the one asked for, and lists again when they differ.
    platform.sheetFolder = sheets;
    platform.dataFolder = data;
}

const std::filesystem::path& dataFolder() {
    return platform.dataFolder;
}

const std::filesystem::path& sheetFolder() {
    return platform.sheetFolder;
}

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
    return findFileIn(platform.dataFolder, platform.dataIndex, name);
}

std::optional<std::filesystem::path> findSheetFile(std::string_view name) {
    return findFileIn(platform.sheetFolder, platform.sheetIndex, name);
}

bool readRegularFile(const std::filesystem::path& file, size_t maxBytes,
                     std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    // Looked at before it is opened, as opening a device may do something by itself.
    struct stat named {};
    if (stat(file.c_str(), &named) != 0) {
        error = reason(errno);
        return false;
    }
    if (!S_ISREG(named.st_mode)) {
        error = kindOf(named.st_mode);
        return false;
    }
    // Without waiting: should a FIFO take the file's place meanwhile, its open returns at once.
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = reason(errno);
        return false;
    }
    struct stat opened {};
    // Type and length are taken again from the open descriptor, since the name may have passed to
    // another file after the first look.
    bool ok = fstat(fd, &opened) == 0;
    if (!ok) {
        error = reason(errno);
    } else if (!S_ISREG(opened.st_mode)) {
        error = kindOf(opened.st_mode);
        ok = false;
    } else if (static_cast<uint64_t>(opened.st_size) > maxBytes) {
        error = tooLong(static_cast<uint64_t>(opened.st_size), maxBytes);
        ok = false;
    }
    // The length may have changed since, or be unknown (as in /proc): never more than one byte
    // past the most that is taken is read.
    if (ok) bytes.resize(std::min<uint64_t>(static_cast<uint64_t>(opened.st_size), maxBytes) + 1);
    // For a 40-byte file and a limit of 100 the buffer has 41 bytes: one read fills 40, the next
    // finds the end in the byte left over. A file that gives its length as 0 starts with 1 byte
    // and grows.
    size_t done = 0;
    while (ok) {
        if (done == bytes.size()) {
            // The buffer can reach maxBytes + 1 and no more, so filling it proves the file too
            // long without reading the rest.
            if (done > maxBytes) {
                error = tooLong(0, maxBytes);
                ok = false;
                break;
            }
            // Growth goes to 4096 bytes at least, then doubles, up to the limit plus one. There is
            // room after every resize, so read is not called for zero bytes, whose return of 0
            // would look like the end of the file.
            bytes.resize(std::min(maxBytes + 1, std::max<size_t>(4096, done * 2)));
        }
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = reason(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    close(fd);
    // Cuts the buffer to what was read; after a failure the caller gets no bytes at all, not a
    // part of the file.
    bytes.resize(ok ? done : 0);
    return ok;
}

void setDataFileStandIn(std::string_view name, std::string bytes, std::string origin) {
    // Setting a name again replaces its bytes. An empty origin is not stored, so an origin given
    // earlier stays.
    platform.standIns[normalisedFileName(name)] = std::move(bytes);
    if (!origin.empty()) platform.standInOrigins[normalisedFileName(name)] = std::move(origin);
}

std::string dataFileOrigin(std::string_view name) {
    // Only puts a description together: the file is not looked for, and the name is given as the
    // caller wrote it.
    if (auto origin = platform.standInOrigins.find(normalisedFileName(name));
        origin != platform.standInOrigins.end()) {
        return origin->second;
    }
    return std::string(name) + " in " + shownPath(platform.dataFolder);
}

std::vector<uint8_t> readDataFile(std::string_view name, size_t maxBytes) {
    if (auto standIn = platform.standIns.find(normalisedFileName(name));
        standIn != platform.standIns.end()) {
        if (standIn->second.size() > maxBytes) {
            failProgram("cannot read " + shownText(name) + " (the stand-in): it is larger than " +
                        std::to_string(maxBytes) + " bytes");
        }
        return std::vector<uint8_t>(standIn->second.begin(), standIn->second.end());
    }
    return readFileIn(platform.dataFolder, platform.dataIndex, name, maxBytes);
}

std::vector<uint8_t> readSheetFile(std::string_view name, size_t maxBytes) {
    if (!platform.keptSheets.empty()) {
        auto kept = platform.keptSheets.find(normalisedFileName(name));
        // A kept sheet larger than this caller allows is passed over, and the read from the folder
        // then applies the limit and reports it.
        if (kept != platform.keptSheets.end() && kept->second.size() <= maxBytes) {
            return kept->second;
        }
    }
    return readFileIn(platform.sheetFolder, platform.sheetIndex, name, maxBytes);
}

void keepSheetFiles(size_t maxBytes) {
    std::map<std::string, std::vector<uint8_t>> kept;
    std::map<std::string, int> named;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platform.sheetFolder, ec)) {
        const std::string key = normalisedFileName(entry.path().filename().string());
        // The key is already in upper case, so this one comparison takes "ball.spr" and "BALL.SPR"
        // alike.
        if (key.size() < 4 || key.substr(key.size() - 4) != ".SPR") continue;
        // Counts files that share a key. The first may already be in the map, so the loop after
        // this one takes it out again; such names are left to the folder, where the exact spelling
        // decides.
        if (++named[key] > 1) continue;
        std::vector<uint8_t> bytes;
        std::string error;
        // A sheet that cannot be read, or is too long, is left out without a word; the fault is
        // reported if readSheetFile is asked for it.
        if (readRegularFile(entry.path(), maxBytes, bytes, error)) kept[key] = std::move(bytes);
    }
    // When the folder cannot be opened, the sheets kept before stay as they were.
    if (ec) return;
    for (const auto& [key, count] : named) {
        if (count > 1) kept.erase(key);
    }
    platform.keptSheets = std::move(kept);
}

void writeDataFile(std::string_view name, std::string_view bytes) {
    requirePlainName(platform.dataFolder, name);
    if (auto standIn = platform.standIns.find(normalisedFileName(name));
        standIn != platform.standIns.end()) {
        standIn->second = std::string(bytes);
        return;
    }
    // Replace the file that is there under whatever case it has, or create it as named.
    std::filesystem::path target =
        findDataFile(name).value_or(platform.dataFolder / std::string(name));
    std::string temporary;
    int fd = -1;
    try {
        // Inside the try, so that a circle of links is reported like any other failed write. From
        // here on the folder, the temporary and the rename all belong to the link's target.
        target = followLinks(target);
        struct stat old {};
        // When nothing is there yet, writeAndReplace gets a null pointer and leaves the owner
        // alone.
        const bool replacing = stat(target.c_str(), &old) == 0;
        if (replacing && !S_ISREG(old.st_mode)) {
            throw std::runtime_error(kindOf(old.st_mode));
        }
        if (replacing) requireWritable(old);
        SaveFolder folder(folderOf(target));
        folder.lock();
        removeStaleTemporaries(folderOf(target), temporaryStem(target));
        fd = makeTemporary(target, temporary);
        if (fd < 0) {
            throw std::system_error(
                errno, std::generic_category(),
                "cannot create a temporary file in " + shownPath(folderOf(target)));
        }
        // Held until the temporary has its name: a later save leaves it alone while it is.
        flock(fd, LOCK_EX);
        // Given back before the slow part, the writing and flushing, so that another save in this
        // folder waits only while a temporary is made and locked.
        folder.unlock();
        writeAndReplace(fd, temporary, target, replacing ? &old : nullptr, bytes);
        // The rename has used up the temporary's name, so the handler below must not remove it any
        // more.
        temporary.clear();
        folder.flush();
        const int closed = close(fd);
        // Forgotten before the result is looked at, or the handler would close the same descriptor
        // twice.
        fd = -1;
        if (closed != 0) throw std::system_error(errno, std::generic_category(), "close failed");
    } catch (const std::exception& error) {
        if (fd >= 0) close(fd);
        if (!temporary.empty()) unlink(temporary.c_str());
        // Both listings are dropped, as the two folders may be one and the save may have changed
        // its entries. This must come before failProgram, which throws.
        platform.dataIndex.valid = false;
        platform.sheetIndex.valid = false;
        failProgram("cannot write " + shownPath(target) + ": " + error.what());
    }
    platform.dataIndex.valid = false;
    platform.sheetIndex.valid = false;
}

bool writeNewFile(const std::filesystem::path& file, std::string_view bytes, std::string& error,
                  bool* alreadyThere) {
    if (alreadyThere) *alreadyThere = false;
    std::string temporary;
    // The bytes are written and flushed under a temporary name, so the final name appears only on
    // a whole file. Errors come back as text and do not end the run.
    int fd = makeTemporary(file, temporary);
    if (fd < 0) {
        error =
            "cannot create a temporary file in " + shownPath(folderOf(file)) + ": " + reason(errno);
        return false;
    }
    try {
        writeAll(fd, bytes);
        if (fchmod(fd, newFileMode()) != 0) {
            throw std::system_error(errno, std::generic_category(), "setting its mode failed");
        }
        if (fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush failed");
        const int closed = close(fd);
        fd = -1;
        if (closed != 0) throw std::system_error(errno, std::generic_category(), "close failed");
        // The name is taken only if it is free, in one step; where the file system cannot rename
        // so, a second name for the temporary does the same.
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
            // These two codes mean that the file system or the kernel does not know
            // RENAME_NOREPLACE; any other is a real failure. link refuses a taken name with EEXIST
            // as the rename does, so one test below serves both.
            if (errno != EINVAL && errno != ENOSYS) {
                throw std::system_error(errno, std::generic_category(), "rename failed");
            }
            if (link(temporary.c_str(), file.c_str()) != 0) {
                throw std::system_error(errno, std::generic_category(), "rename failed");
            }
            // After link the file has two names; only the final one is to stay.
            unlink(temporary.c_str());
        }
    } catch (const std::system_error& failure) {
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        const bool taken = failure.code().value() == EEXIST;
        if (alreadyThere) *alreadyThere = taken;
        error = taken ? "it exists already, and is never replaced" : failure.what();
        return false;
    }
    return true;
}

bool openOutputFile(const std::filesystem::path& file, OutputFile& output, std::string& error) {
    // This forgets an earlier descriptor without closing it, so the caller closes its old file
    // first, as openDigests does.
    output = OutputFile{};
    const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
    int fd = open(file.c_str(), flags | O_EXCL, 0666);
    // Reached only when the name is taken: what is there is opened, and a regular file is emptied.
    if (fd < 0 && errno == EEXIST) fd = open(file.c_str(), flags | O_TRUNC, 0666);
    if (fd < 0) {
        error = reason(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Only a regular file is ever removed on a failure, so an output sent to a device leaves
        // the device in place. Device and inode are kept for discardOutputFile to know the file
        // again.
        output.removable = true;
        output.device = info.st_dev;
        output.inode = info.st_ino;
    }
    output.fd = fd;
    output.path = file;
    return true;
}

namespace {

// Null means that writeOutput writes at once; otherwise it adds its writes to this list. The list
// belongs to whoever set it and must live until another, or null, is set.
std::vector<StagedOutput>* stagedOutputs = nullptr;

}  // namespace

void stageOutputsIn(std::vector<StagedOutput>* stage) {
    stagedOutputs = stage;
}

std::vector<StagedOutput>* outputStage() {
    return stagedOutputs;
}

void writeStagedOutputs(std::vector<StagedOutput>& stage) {
    // The actions are moved out first, so the caller's list is empty even if one fails, and
    // anything staged meanwhile does not disturb the loop. They run in the order they were staged;
    // the first fault throws, and the rest are dropped with the vector.
    std::vector<StagedOutput> actions = std::move(stage);
    stage.clear();
    for (const StagedOutput& action : actions) {
        if (std::string fault = action(); !fault.empty()) failProgram(fault);
    }
}

bool writeOutput(OutputFile& output, std::string_view bytes, std::string& error) {
    if (stagedOutputs) {
        // The bytes are copied, as the view may not last until the action runs. The output is held
        // by reference, so its OutputFile must stay at the same address until then. True means
        // only that the write is queued; a fault comes out later, as the action's text.
        stagedOutputs->push_back([&output, text = std::string(bytes)]() -> std::string {
            std::vector<StagedOutput>* stage = stagedOutputs;
            // Staging is off while the action runs, or writeOutput would queue the same bytes
            // again instead of writing them.
            stagedOutputs = nullptr;
            std::string fault;
            const bool written = writeOutput(output, text, fault);
            stagedOutputs = stage;
            if (written) return {};
            const std::string path = shownPath(output.path);
            discardOutputFile(output);
            return "cannot write " + path + ": " + fault;
        });
        return true;
    }
    try {
        writeAll(output.fd, bytes);
    } catch (const std::system_error& failure) {
        error = reason(failure.code().value());
        return false;
    }
    return true;
}

void writeOutputOrFail(OutputFile& output, std::string_view bytes, const std::string& what) {
    std::string error;
    if (writeOutput(output, bytes, error)) return;
    // The path is copied before discardOutputFile resets the record, and the file is gone before
    // failProgram throws.
    const std::string path = shownPath(output.path);
    discardOutputFile(output);
    failProgram("cannot write " + what + " " + path + ": " + error);
}

bool closeOutputFile(OutputFile& output, std::string& error) {
    // An output that is not open counts as closed without a fault, so a second call does no harm.
    if (output.fd < 0) return true;
    const bool closed = close(output.fd) == 0;
    // errno is read before anything else can change it. The descriptor is forgotten even after a
    // failed close, as Linux has released it by then and its number may be given to another file.
    if (!closed) error = reason(errno);
    output = OutputFile{};
    return closed;
}

void discardOutputFile(OutputFile& output) {
    if (output.fd < 0) return;
    close(output.fd);
    // The path may lead to a different file by now; only the very file that was opened is removed.
    if (output.removable && sameFile(output.path, output.device, output.inode)) {
        unlink(output.path.c_str());
    }
    output = OutputFile{};
}

bool isOpen(const OutputFile& output) {
    return output.fd >= 0;
}

void provideDataFile(std::string_view name, size_t maxBytes) {
    // Copies a file from the sheet folder only while the data folder has none of that name, so the
    // player's own version is kept. With a single folder there is nothing to copy.
    if (platform.dataFolder == platform.sheetFolder || findDataFile(name)) return;
    const std::vector<uint8_t> bytes = readSheetFile(name, maxBytes);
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
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Stays empty when the link cannot be read; findDataFolders then leaves out the places that
    // are found from the program.
    if (!ec) search.programFolder = program.parent_path();
    search.installedData = GRALL_INSTALLED_DATA;
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) search.xdgDataHome = xdg;
    // An empty HOME counts as unset, and the home folder of the user's password entry is used
    // instead.
    if (const char* home = std::getenv("HOME"); home && *home) {
        search.home = home;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        search.home = entry->pw_dir;
    }
    return search;
}

namespace {

bool isFolderPath(const std::filesystem::path& path) {
    std::error_code ec;
    // The error code turns a path that cannot be looked at into "no folder" instead of an
    // exception.
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// $XDG_DATA_HOME/grall; a relative $XDG_DATA_HOME is to be ignored, as the XDG rules say.
std::filesystem::path playersOwnFolder(const DataSearch& search) {
    std::filesystem::path base;
    if (!search.xdgDataHome.empty() && search.xdgDataHome.front() == '/') {
        base = search.xdgDataHome;
    } else if (!search.home.empty()) {
        // With a home of "/home/player" the result is "/home/player/.local/share/grall"; an
        // XDG_DATA_HOME of "/x" gives "/x/grall".
        base = std::filesystem::path(search.home) / ".local" / "share";
    } else {
        failProgram(
            "cannot find the player's own folder: neither XDG_DATA_HOME nor HOME is set; name a "
            "folder for Defaults.set and the screenshots with --data DIR");
    }
    return base / "grall";
}

}  // namespace

DataFolders findDataFolders(const DataSearch& search) {
    std::vector<std::filesystem::path> lookedIn, installed;
    // The first folder that exists wins: "data" beside the program, then the shared folder found
    // from the program, then the one configured. The flag in the result is true when the data go
    // to the player's own folder, which need not exist yet.
    if (!search.programFolder.empty()) {
        const std::filesystem::path built = search.programFolder / "data";
        if (isFolderPath(built)) {
            // A build the player may not write, such as another user's: its sheets, and the
            // player's own folder for the rest.
            if (access(built.c_str(), W_OK) == 0) return DataFolders{built, built, false};
            return DataFolders{built, playersOwnFolder(search), true};
        }
        lookedIn.push_back(built);
        // For a program in "/usr/bin" this gives "/usr/share/grall". With the ".." taken out, it
        // can be compared with the configured path below, so that one folder is not named twice in
        // the message.
        installed.push_back((search.programFolder / ".." / "share" / "grall").lexically_normal());
    }
    const std::filesystem::path configured = search.installedData.lexically_normal();
    if (!configured.empty() && (installed.empty() || installed.front() != configured)) {
        installed.push_back(configured);
    }
    for (const auto& folder : installed) {
        if (isFolderPath(folder)) return DataFolders{folder, playersOwnFolder(search), true};
    }
    lookedIn.insert(lookedIn.end(), installed.begin(), installed.end());
    std::string places;
    for (size_t i = 0; i < lookedIn.size(); ++i) {
        // Three places read "a, b and c": the comma comes before the second, "and" before the
        // last.
        if (i > 0) places += i + 1 == lookedIn.size() ? " and " : ", ";
        places += shownPath(lookedIn[i]);
    }
    if (places.empty()) places = "nowhere: the program's own folder is unknown";
    failProgram("no game data found (looked in " + places +
                "); name the folder of the sprite sheets and Defaults.set with --data DIR");
}

void makeDataFolder() {
    std::filesystem::path made;
    for (const auto& part : platform.dataFolder) {
        // The path is made from its root down, one part at a time. A part that exists answers
        // EEXIST and is passed over with its mode unchanged; only new ones get 0700, open to their
        // owner alone.
        made /= part;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            failProgram("cannot make the player's own folder " + shownPath(platform.dataFolder) +
                        ": " + shownPath(made) + ": " + std::strerror(errno));
        }
    }
    // EEXIST is also the answer when a plain file has the name, so the loop alone does not prove
    // that there is a folder.
    if (!isFolderPath(platform.dataFolder)) {
        failProgram("cannot make the player's own folder " + shownPath(platform.dataFolder) +
                    ": something else of that name is in the way");
    }
}

void saveDataFile(std::string_view name, std::string_view bytes) {
    try {
        writeDataFile(name, bytes);
    } catch (const ProgramEnd& failure) {
        // Only a failed run is turned into a note, and without a window failOrNote ends the run
        // after all. Any other end of the program passes through unchanged.
        if (failure.status != EXIT_FAILURE_RUN) throw;
        failOrNote(failure.message);
    }
}
