#include "shell/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "shell/platform/ending.h"
#include "shell/platform/state.h"

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name != "." && name != "..";
}

void requirePlainName(std::string_view name) {
    if (!isPlainName(name)) {
        failProgram("refused to open '" + std::string(name) +
                    "': only plain file names in the data folder " + platform.dataFolder.string() +
                    " are opened");
    }
}

// The files of the data folder whose names match, in name order; a folder that cannot be listed
// is a failure naming it.
std::vector<std::filesystem::path> matchingFiles(std::string_view name) {
    std::string wanted = normalisedFileName(name);
    std::error_code ec;
    std::vector<std::filesystem::path> matches;
    std::filesystem::directory_iterator entries(platform.dataFolder, ec);
    if (ec) {
        failProgram("cannot open " + std::string(name) + ": data folder " +
                    platform.dataFolder.string() + " cannot be read: " + ec.message());
    }
    for (const auto& entry : entries) {
        std::string candidate = entry.path().filename().string();
        if (normalisedFileName(candidate) == wanted && !entry.is_directory(ec)) {
            matches.push_back(entry.path());
        }
    }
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
    return matches.front();
}

// The mode a replacement keeps: the old file's, or what a new file would get.
mode_t replacementMode(const std::filesystem::path& target) {
    struct stat old {};
    if (stat(target.c_str(), &old) == 0) return old.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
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
    if (fchmod(fd, replacementMode(target)) != 0) {
        throw std::system_error(errno, std::generic_category(), "setting its mode failed");
    }
    if (fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush failed");
    int closed = close(fd);
    fd = -1;
    if (closed != 0) throw std::system_error(errno, std::generic_category(), "close failed");
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "rename failed");
    }
}

}  // namespace

void setDataFolder(const std::filesystem::path& newFolder) {
    platform.dataFolder = newFolder;
}

const std::filesystem::path& dataFolder() {
    return platform.dataFolder;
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
    if (!isPlainName(name)) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_directory(platform.dataFolder, ec)) return std::nullopt;
    return bestMatch(name, matchingFiles(name));
}

std::vector<uint8_t> readDataFile(std::string_view name) {
    requirePlainName(name);
    auto path = bestMatch(name, matchingFiles(name));
    if (!path) {
        failProgram("cannot open " + std::string(name) + ": no such file in data folder " +
                    platform.dataFolder.string());
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) failProgram("cannot open " + path->string() + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) failProgram("cannot read " + path->string() + ": " + std::strerror(errno));
    return bytes;
}

void writeDataFile(std::string_view name, std::string_view bytes) {
    requirePlainName(name);
    // Replace the file that is there under whatever case it has, or create it as named.
    std::filesystem::path target =
        findDataFile(name).value_or(platform.dataFolder / std::string(name));
    std::string temporaryName = ".";
    temporaryName.append(target.filename().string()).append(".XXXXXX");
    std::string temporary = (platform.dataFolder / temporaryName).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        failProgram("cannot write " + target.string() + ": cannot create a temporary file in " +
                    platform.dataFolder.string() + ": " + std::strerror(errno));
    }
    try {
        writeAndReplace(fd, temporary, target, bytes);
    } catch (const std::system_error& error) {
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        failProgram("cannot write " + target.string() + ": " + error.what());
    }
    // The rename itself reaches the disk with the platform.dataFolder.
    int dir = open(platform.dataFolder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}
