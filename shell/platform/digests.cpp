/*
 * Writes a text line for each new tick it is given, with the CRC-32 of the screen and of the
 * palette, and a last line marked "end". platform.digests keeps the file between calls; while none
 * is open, writeTickDigest and closeDigests do nothing.
 */
#include "shell/platform/digests.h"

#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "shell/platform/ending.h"
#include "shell/platform/state.h"

namespace {

// Gives an empty string on success. The flush hands over each line at once, so a run that breaks
// off keeps its earlier lines.
std::string writeLine(const char* first, const FrameBuffer& screen, const Palette& palette) {
    FILE* file = platform.digests.file;
    if (std::fprintf(file, "%s %08" PRIx32 " %08" PRIx32 "\n", first, screenDigest(screen),
                     paletteDigest(palette)) < 0 ||
        std::fflush(file) != 0) {
        return "cannot write digests " + platform.digests.path.string() + ": " +
               std::strerror(errno);
    }
    return {};
}

}  // namespace

uint32_t screenDigest(const FrameBuffer& screen) {
    return static_cast<uint32_t>(crc32(0, screen.data(), static_cast<uInt>(screen.size())));
}

uint32_t paletteDigest(const Palette& palette) {
    // Laid out as plain bytes, entry 1 at 3 to 5, so the sum does not depend on the colour
    // struct's layout.
    uint8_t levels[256 * 3];
    for (size_t i = 0; i < palette.size(); ++i) {
        levels[3 * i] = palette[i].red;
        levels[3 * i + 1] = palette[i].green;
        levels[3 * i + 2] = palette[i].blue;
    }
    return static_cast<uint32_t>(crc32(0, levels, sizeof levels));
}

bool openDigests(const std::filesystem::path& file, std::string& error) {
    closeDigests();
    platform.digests.file = std::fopen(file.c_str(), "w");
    if (!platform.digests.file) {
        error = std::strerror(errno);
        return false;
    }
    platform.digests.path = file;
    // Lets tick 0 count as new.
    platform.digests.lastTick = -1;
    return true;
}

void writeTickDigest(int64_t tick) {
    // The clock calls this repeatedly within a tick; the first call's picture is recorded.
    if (!platform.digests.file || tick == platform.digests.lastTick) return;
    platform.digests.lastTick = tick;
    const std::string error =
        writeLine(std::to_string(tick).c_str(), platform.screen, platform.palette);
    if (!error.empty()) {
        closeDigests();
        failProgram(error);
    }
}

std::string closeDigests() {
    if (!platform.digests.file) return {};
    std::string error = writeLine("end", platform.screen, platform.palette);
    if (std::fclose(platform.digests.file) != 0 && error.empty()) {
        error = "cannot write digests " + platform.digests.path.string() + ": " +
                std::strerror(errno);
    }
    // Reset even after a failure, so a second call finds no file.
    platform.digests = DigestsFile{};
    return error;
}
