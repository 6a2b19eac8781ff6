#pragma once
// Helpers for the front-end screen tests: a screen run directly on a headless platform with a key
// script, whole-program replays with screenshots, and reading pictures back as palette indices.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/game_data.h"
#include "graphics/frames.h"
#include "graphics/palette.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/display.h"
#include "shell/startup.h"
#include "support/match_fixture.h"
#include "support/test_data.h"

// The palette indices of an 8-bit palette PNG as the program writes its screenshots.
inline std::vector<uint8_t> readPngIndices(const std::filesystem::path& file, int& width,
                                           int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        throw std::runtime_error("cannot read " + file.string() + ": " + image.message);
    }
    if (!(image.format & PNG_FORMAT_FLAG_COLORMAP)) {
        png_image_free(&image);
        throw std::runtime_error(file.string() + " is not a palette picture");
    }
    // Reading as a colour-mapped picture keeps the file's own indices.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    std::vector<uint8_t> colourMap(PNG_IMAGE_COLORMAP_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, colourMap.data())) {
        throw std::runtime_error("cannot decode " + file.string() + ": " + image.message);
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

// A 320 x 200 screenshot as the screen's bytes.
inline FrameBuffer readScreenshot(const std::filesystem::path& file) {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels = readPngIndices(file, width, height);
    if (width != SCREEN_WIDTH || height != SCREEN_HEIGHT) {
        throw std::runtime_error(file.string() + " is not 320 x 200");
    }
    FrameBuffer screen{};
    std::copy(pixels.begin(), pixels.end(), screen.begin());
    return screen;
}

inline uint8_t pixelAt(const FrameBuffer& screen, int x, int y) {
    return screen[static_cast<size_t>(y) * SCREEN_WIDTH + x];
}

// The colour of frame f of a generated sheet.
inline uint8_t sheetColour(std::string_view sheet, int frame = 0) {
    return static_cast<uint8_t>(generatedColour(sheet) + frame);
}

// True when every pixel of the w x h box at (x, y) has this colour.
inline bool boxIs(const FrameBuffer& screen, int x, int y, int w, int h, uint8_t colour) {
    for (int row = y; row < y + h; ++row) {
        for (int column = x; column < x + w; ++column) {
            if (pixelAt(screen, column, row) != colour) return false;
        }
    }
    return true;
}

// Text drawn by drawText in the readable font of match_fixture.h, read from a picture by the
// colours of its top rows (topColour, topColour - 3, ...), so it reads over any background that
// does not use those colours: ' ' for a cell without text, '?' for one that holds no glyph.
inline std::string readTextIn(const FrameBuffer& screen, int x, int y, int length, int topColour) {
    auto lit = [&](int px, int py, int row) {
        return pixelAt(screen, px, py) == static_cast<uint8_t>(topColour - 3 * row);
    };
    std::string text;
    for (int i = 0; i < length; ++i, x += 8) {
        bool empty = true, glyph = true;
        for (int row = 0; row <= 3; ++row) {
            for (int c = 1; c <= 7; ++c) {
                empty = empty && !lit(x + c, y + row, row);
                if (row > 0) glyph = glyph && lit(x + c, y + row, row);
            }
        }
        int code = 0;
        for (int c = 1; c <= 7; ++c) code = code << 1 | (lit(x + c, y, 0) ? 1 : 0);
        text += empty ? ' ' : glyph ? static_cast<char>(code) : '?';
    }
    return text;
}

// Parses a key script ("TICK KEY...", one entry a line); a bad script fails the test run.
inline KeyScript keyScript(std::string_view text) {
    KeyScript script;
    std::string error;
    if (!parseKeyScript(text, "test keys", script, error)) throw std::invalid_argument(error);
    return script;
}

// A headless platform on a virtual clock over generated sheets, set up as start-up leaves it
// (machine code, palette, roster, settings 10,1,75,1,0), typing a key script at its ticks. run()
// calls a screen and catches the end of the program: the status, or -1 when the screen returned.
class ScreenFixture {
  public:
    explicit ScreenFixture(std::string_view keys = "", int64_t maxTicks = 20000,
                           const std::vector<int64_t>& shotTicks = {}) {
        resetAllState();
        PlatformConfig config;
        config.dataFolder = data.path();
        config.keys = keyScript(keys);
        config.maxTicks = maxTicks;
        for (int64_t tick : shotTicks) config.screenshots.push_back({tick, shotFile(tick)});
        startPlatform(config);
        installMachineCode();
        setGamePalette();
        initRoster();
        settings = GameSettings{10, 1, 75, 1, 0};
    }
    ~ScreenFixture() { resetAllState(); }
    ScreenFixture(const ScreenFixture&) = delete;
    ScreenFixture& operator=(const ScreenFixture&) = delete;

    int run(const std::function<void()>& screen) {
        try {
            screen();
        } catch (const ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }
    const FrameBuffer& screen() const { return visibleScreen(); }
    int64_t tick() const { return platform.currentTick; }
    // The screenshot taken at this tick, read back from its file.
    FrameBuffer shot(int64_t tick) const { return readScreenshot(shotFile(tick)); }

    TestDataFolder data;

  private:
    std::filesystem::path shotFile(int64_t tick) const {
        return data.file("shot" + std::to_string(tick) + ".png");
    }
};

// The readable font of match_fixture.h as a raw font file for --font, so that the pictures of a
// whole run can be read with readTextIn.
inline std::string writeReadableFont(const TestDataFolder& data) {
    installReadableFont();
    std::string bytes;
    for (const auto& glyph : romFont().glyphs) bytes.append(glyph.begin(), glyph.end());
    data.write("readable.font", bytes);
    return data.file("readable.font").string();
}

// A whole run of the program on generated data with a key script, taking screenshots at the
// given ticks; the pictures are read back by tick.
struct ReplayResult {
    int status = -1;
    std::map<int64_t, FrameBuffer> shots;
    std::string settingsFile;  // Defaults.set after the run
};

inline ReplayResult replayProgram(TestDataFolder& data, std::string_view keys,
                                  const std::vector<int64_t>& shotTicks, int64_t maxTicks,
                                  std::vector<std::string> args = {}) {
    data.write("keys.txt", keys);
    args.insert(args.end(), {"--keys", data.file("keys.txt").string(), "--max-ticks",
                             std::to_string(maxTicks)});
    for (int64_t tick : shotTicks) {
        args.push_back("--screenshot");
        args.push_back(std::to_string(tick) + "=" +
                       data.file("shot" + std::to_string(tick) + ".png").string());
    }
    ReplayResult result;
    result.status = runGrallInProcess(data, args);
    for (int64_t tick : shotTicks) {
        auto file = data.file("shot" + std::to_string(tick) + ".png");
        if (std::filesystem::exists(file)) result.shots[tick] = readScreenshot(file);
    }
    result.settingsFile = data.read("Defaults.set");
    return result;
}
