// The browser page: the 320x200 screen drawn into the page's canvas through the palette, and
// waits that hand the browser its turn (the page's script resumes the game when they are over).
#include <emscripten.h>

#include <array>
#include <cstring>

#include "shell/platform/display.h"
#include "shell/platform/state.h"
#include "shell/platform/video.h"

extern "C" {
// library_grall.js. Suspends the game for this many milliseconds (0: only the browser's turn).
void grall_yield(double milliseconds, double tick);
// Draws 320x200 pixels of four bytes (red, green, blue, 255) and takes the 768 palette levels.
void grall_show(const uint32_t* pixels, const uint8_t* levels);
// The clock's tick as the run ends.
void grall_last_tick(double tick);
}

namespace {

// A run that never sleeps (the virtual clock, a long computation) still gives the browser its
// turn this often, so that the page draws, takes keys and stays responsive.
constexpr double BUSY_SLICE_MS = 12;

class WebVideo final : public VideoBackend {
  public:
    ~WebVideo() override {
        show();
        grall_last_tick(static_cast<double>(platform.currentTick));
    }

    void pumpEvents() override {
        if (emscripten_get_now() - lastYield_ >= BUSY_SLICE_MS) yieldToPage(0);
    }

    void showScreen() override {}

    void sleep(ClockTime duration) override {
        yieldToPage(static_cast<double>(duration) * 1000.0 / CLOCK_UNITS_PER_SECOND);
    }

  private:
    // The browser only paints between its tasks, so the screen is drawn when the game yields.
    void yieldToPage(double milliseconds) {
        show();
        grall_yield(milliseconds, static_cast<double>(platform.currentTick));
        lastYield_ = emscripten_get_now();
    }

    void show() {
        const FrameBuffer& screen = visibleScreen();
        const Palette& palette = currentPalette();
        if (everShown_ && screen == shown_ && palette == shownPalette_) return;
        shown_ = screen;
        shownPalette_ = palette;
        everShown_ = true;
        std::array<uint32_t, 256> colours{};
        for (int i = 0; i < 256; ++i) {
            const PaletteColour& c = palette[i];
            levels_[3 * i] = c.red;
            levels_[3 * i + 1] = c.green;
            levels_[3 * i + 2] = c.blue;
            auto eight = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
            // Little-endian memory: red first, as ImageData holds it.
            colours[i] = 0xFF000000u | eight(c.blue) << 16 | eight(c.green) << 8 | eight(c.red);
        }
        for (int i = 0; i < FRAME_BYTES; ++i) pixels_[i] = colours[screen[i]];
        grall_show(pixels_.data(), levels_.data());
    }

    FrameBuffer shown_{};
    Palette shownPalette_{};
    bool everShown_ = false;
    std::array<uint32_t, FRAME_BYTES> pixels_{};
    std::array<uint8_t, 768> levels_{};
    double lastYield_ = emscripten_get_now();
};

}  // namespace

std::unique_ptr<VideoBackend> makeWebVideo() {
    return std::make_unique<WebVideo>();
}

// Until the platform has a table of backends, the page's backend stands in for the window.
std::unique_ptr<VideoBackend> makeSdlVideo(bool) {
    return makeWebVideo();
}
