// Screenshots as files: the PNG of the screen written as a new file that appears whole, never over
// a file that is there.
#include <sys/stat.h>

#include <cstdio>

#include "shell/platform/host/files.h"
#include "shell/platform/host/png.h"

bool writeIndexedPng(const std::filesystem::path& file, const FrameBuffer& screen,
                     const Palette& palette, std::string& error) {
    std::string bytes;
    return encodeIndexedPng(screen, palette, bytes, error) && writeNewFile(file, bytes, error);
}

bool writeNumberedScreenshot(const std::filesystem::path& folder, const FrameBuffer& screen,
                             const Palette& palette, std::filesystem::path& written,
                             std::string& error) {
    std::string bytes;
    if (!encodeIndexedPng(screen, palette, bytes, error)) return false;
    for (int number = 1; number <= 9999; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "grall%04d.png", number);
        std::filesystem::path file = folder / name;
        struct stat taken {};
        if (lstat(file.c_str(), &taken) == 0) continue;
        // Never replacing a file, even one that appeared a moment ago.
        bool alreadyThere = false;
        if (writeNewFile(file, bytes, error, &alreadyThere)) {
            written = file;
            return true;
        }
        if (!alreadyThere) return false;
    }
    error = "all 9999 screenshot names are taken";
    return false;
}
