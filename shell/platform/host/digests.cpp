/*
 * Turns the visible screen and the palette into CRC-32 lines and sends them to one output file
 * kept in platform.digests. openDigests starts the file, writeTickDigest adds a line for each new
 * tick, and closeDigests adds the "end" line and closes it. With no file open, the last two do
 * nothing, so callers need not ask first.
 */
#include "shell/platform/host/digests.h"

#include <zlib.h>

#include <cinttypes>
#include <cstdio>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/state.h"

namespace {

std::string writeLine(const char* first, const FrameBuffer& screen, const Palette& palette) {
    // The longest tick has 20 characters with its sign; with two CRCs, the separators and the
    // final zero that makes 40 bytes of the 64.
    char line[64];
    std::snprintf(line, sizeof line, "%s %08" PRIx32 " %08" PRIx32 "\n", first,
                  screenDigest(screen), paletteDigest(palette));
    std::string reason;
    if (!writeOutput(platform.digests.output, line, reason)) {
        return "cannot write digests " + shownPath(platform.digests.output.path) + ": " + reason;
    }
    return {};
}

}  // namespace

uint32_t screenDigest(const FrameBuffer& screen) {
    return static_cast<uint32_t>(crc32(0, screen.data(), static_cast<uInt>(screen.size())));
}

uint32_t paletteDigest(const Palette& palette) {
    uint8_t levels[256 * 3];
    // Entry 2 fills bytes 6, 7 and 8: the CRC depends on the colours alone, not on how the
    // palette's struct is laid out.
    for (size_t i = 0; i < palette.size(); ++i) {
        levels[3 * i] = palette[i].red;
        levels[3 * i + 1] = palette[i].green;
        levels[3 * i + 2] = palette[i].blue;
    }
    return static_cast<uint32_t>(crc32(0, levels, sizeof levels));
}

bool openDigests(const std::filesystem::path& file, std::string& error) {
    closeDigests();
    // No tick is -1, so that tick 0 gets its line.
    platform.digests.lastTick = -1;
    return openOutputFile(file, platform.digests.output, error);
}

void writeTickDigest(int64_t tick) {
    if (!isOpen(platform.digests.output) || tick == platform.digests.lastTick) return;
    platform.digests.lastTick = tick;
    const std::string error =
        writeLine(std::to_string(tick).c_str(), platform.screen, platform.palette);
    if (!error.empty()) {
        // Discarded first, as failProgram throws.
        discardDigests();
        failProgram(error);
    }
}

std::string closeDigests() {
    if (!isOpen(platform.digests.output)) return {};
    // A file without its last line is cut, and goes.
    std::string error = writeLine("end", platform.screen, platform.palette);
    if (!error.empty()) {
        discardDigests();
        return error;
    }
    // Taken now, because closeOutputFile resets the record and its path with it.
    const std::string path = shownPath(platform.digests.output.path);
    if (!closeOutputFile(platform.digests.output, error)) {
        error = "cannot write digests " + path + ": " + error;
    }
    platform.digests = DigestsFile{};
    return error;
}

void discardDigests() {
    discardOutputFile(platform.digests.output);
    platform.digests = DigestsFile{};
}
