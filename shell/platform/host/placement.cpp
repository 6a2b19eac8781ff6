/*
 * Keeps the window's position, size and full-screen state between runs, as name=value lines in a
 * small data file. savePlacement writes what formatPlacement prints; readPlacement finds the file,
 * reads it up to a limit and lets parsePlacement take it apart. A file that is missing, too long
 * or without a usable position and size gives a default WindowPlacement. Both ends catch
 * ProgramEnd, so a failure there does not end the game.
 */
#include "shell/platform/host/placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/messages.h"

namespace {

// The file is a few short lines; anything longer is not ours.
constexpr size_t PLACEMENT_MAX_BYTES = 4096;

// The number must fill the text: "12px", " 12" and an overflowing value give none. A minus sign is
// accepted, as x and y may be negative.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A regular file only, opened without waiting, at most PLACEMENT_MAX_BYTES.
std::optional<std::string> readSmallFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; what kind of file it is
    // gets checked on the open descriptor.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // One byte more than the limit is asked for, so that a file of 4097 bytes or more shows
        // itself as too long without being read whole.
        text.resize(PLACEMENT_MAX_BYTES + 1);
        size_t got = 0;
        // A read may return less than was asked, so it repeats until the end of the file, an error
        // or a full buffer.
        while (got < text.size()) {
            const ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    close(fd);
    if (text.size() > PLACEMENT_MAX_BYTES) return std::nullopt;
    return text;
}

}  // namespace

std::string formatPlacement(const WindowPlacement& p) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "# grall's window as it was when the game last ended\n"
                  "x=%d\ny=%d\nwidth=%d\nheight=%d\nfullscreen=%d\n",
                  p.x, p.y, p.width, p.height, p.fullScreen ? 1 : 0);
    return text;
}

// Unknown names are skipped and the last line of a name counts, even a malformed one: "width=800"
// followed by "width=x" leaves no width, and the result is the default.
WindowPlacement parsePlacement(std::string_view text) {
    std::optional<int> x, y, width, height;
    bool fullScreen = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves an empty rest, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const size_t equals = line.find('=');
        if (line.empty() || line.starts_with('#') || equals == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, equals);
        const std::optional<int> value = wholeNumber(line.substr(equals + 1));
        if (name == "x") x = value;
        if (name == "y") y = value;
        if (name == "width") width = value;
        if (name == "height") height = value;
        // A missing or malformed number compares unequal to 1 and so means windowed; this entry
        // alone may be absent.
        if (name == "fullscreen") fullScreen = value == 1;
    }
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return {};
    return WindowPlacement{true, *x, *y, *width, *height, fullScreen};
}

WindowPlacement readPlacement() {
    try {
        const auto path = findDataFile(PLACEMENT_FILE);
        if (!path) return {};
        const auto text = readSmallFile(path->string());
        return text ? parsePlacement(*text) : WindowPlacement{};
    } catch (const ProgramEnd&) {
        return {};  // a data folder that cannot be read is for the game's own loading to report
    }
}

void savePlacement(const WindowPlacement& placement) {
    try {
        writeDataFile(PLACEMENT_FILE, formatPlacement(placement));
    } catch (const ProgramEnd& failure) {
        // The failure is only printed, and the caller goes on as after a successful save.
        std::fprintf(stderr, "grall: %s\n", oneLine(failure.message).c_str());
    }
}
