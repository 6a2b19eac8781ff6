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

#include "shell/platform/ending.h"

namespace {

std::filesystem::path folder = ".";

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

std::string describeFolder() { return folder.string(); }

void requirePlainName(std::string_view name) {
    if (!isPlainName(name)) {
        failProgram("refused to open '" + std::string(name) +
                    "': only plain file names in the data folder are opened");
    }
}

}  // namespace

void setDataFolder(const std::filesystem::path& newFolder) { folder = newFolder; }

const std::filesystem::path& dataFolder() { return folder; }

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
    std::string wanted = normalisedFileName(name);
    std::error_code ec;
    std::vector<std::filesystem::path> matches;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string candidate = entry.path().filename().string();
        if (upper(candidate) == wanted && entry.is_regular_file(ec)) matches.push_back(entry.path());
    }
    if (matches.empty()) return std::nullopt;
    // Several files differing only in case: the one spelt as asked, else the first in name order.
    for (const auto& match : matches) {
        if (match.filename() == std::string(name)) return match;
    }
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

std::vector<uint8_t> readDataFile(std::string_view name) {
    requirePlainName(name);
    auto path = findDataFile(name);
    if (!path) {
        failProgram("cannot open " + std::string(name) + ": no such file in data folder " +
                    describeFolder());
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) failProgram("cannot open " + path->string() + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) failProgram("cannot read " + path->string());
    return bytes;
}

void writeDataFile(std::string_view name, std::string_view bytes) {
    requirePlainName(name);
    // Replace the file that is there under whatever case it has, or create it as named.
    std::filesystem::path target = findDataFile(name).value_or(folder / std::string(name));
    std::string temporaryName = ".";
    temporaryName.append(target.filename().string()).append(".XXXXXX");
    std::string temporary = (folder / temporaryName).string();
    int fd = mkstemp(temporary.data());
    auto fail = [&](const std::string& what) {
        std::string reason = std::strerror(errno);
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        failProgram("cannot write " + target.string() + ": " + what + ": " + reason);
    };
    if (fd < 0) {
        std::string reason = std::strerror(errno);
        failProgram("cannot write " + target.string() + ": cannot create a file in " +
                    describeFolder() + ": " + reason);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write failed");
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) fail("flush failed");
    // mkstemp makes the file private; a settings file is as readable as any other file.
    fchmod(fd, 0644);
    if (close(fd) != 0) {
        fd = -1;
        fail("close failed");
    }
    fd = -1;
    if (rename(temporary.c_str(), target.c_str()) != 0) fail("rename failed");
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}
