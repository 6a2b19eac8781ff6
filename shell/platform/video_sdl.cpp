// The real window: the 320x200 screen through the palette, enlarged with even, sharp pixels and the
// shape of a 4:3 monitor, and the keyboard with the PC's own typematic repeat.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/platform/ending.h"
#include "shell/platform/files.h"
#include "shell/platform/png.h"
#include "shell/platform/state.h"
#include "shell/platform/video.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The PC's typematic: first repeat after 500 ms, then 10.9 a second.
constexpr auto REPEAT_DELAY = std::chrono::milliseconds(500);
constexpr auto REPEAT_INTERVAL = std::chrono::microseconds(91743);
// The game's polling loops ask for events and show the screen a thousand times a second; the
// window is asked for its events, and the screen compared with what it shows, at most this often,
// which keeps an idle game's share of a processor small (SDL's look at the X connection costs tens
// of microseconds) and delays a key by at most 16 ms, less than a third of a tick.
constexpr auto PUMP_INTERVAL = std::chrono::milliseconds(16);
constexpr auto SHOW_INTERVAL = std::chrono::milliseconds(10);
// A screen that stayed the same for this many looks is looked at less often, until it changes or a
// key comes: comparing it costs more than anything else an idle polling loop does.
constexpr int LOOKS_BEFORE_IDLE = 10;
constexpr auto IDLE_SHOW_INTERVAL = std::chrono::milliseconds(30);

class SdlVideo final : public VideoBackend {
  public:
    explicit SdlVideo(bool squarePixels) : squarePixels_(squarePixels) {
        // Ctrl+C in the terminal stops the program as a signal does, not as a closed window.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::string why = SDL_GetError();
            SDL_Quit();
            failProgram("cannot open a window: " + why);
        }
        int width = 960, height = squarePixels ? 600 : 720;
        window_ = SDL_CreateWindow("Grall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) fail("cannot open a window");
        renderer_ = createRenderer(window_);
        if (!renderer_) fail("cannot create a renderer");
        SDL_RendererInfo info{};
        drawnHere_ =
            SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        SDL_StartTextInput();
        shown_.fill(0);
    }

    ~SdlVideo() override { release(); }

    void pumpEvents() override {
        auto now = SteadyClock::now();
        lastNow_ = now;
        if (now - lastPump_ < PUMP_INTERVAL) return;
        lastPump_ = now;
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle(event);
        typeRepeats(now);
        // A window made larger, uncovered or shown in full screen is drawn at once, even while the
        // game waits and nothing else looks at the screen.
        if (windowChanged_) showChanges(now);
    }

    // Called right after pumpEvents, whose reading of the clock it uses.
    void showScreen() override {
        auto interval = unchangedLooks_ >= LOOKS_BEFORE_IDLE ? IDLE_SHOW_INTERVAL : SHOW_INTERVAL;
        if (!windowChanged_ && lastNow_ - lastShowCheck_ < interval) return;
        showChanges(lastNow_);
    }

    void sleep(ClockTime duration) override {
        // A game waiting for the clock or the retrace shows what it has drawn, however soon the
        // wait follows the last look; the millisecond of an empty poll leaves that to the next
        // look.
        if (duration > MILLISECOND) showChanges(SteadyClock::now());
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(duration * 1000000000 / CLOCK_UNITS_PER_SECOND));
    }

  private:
    // The columns [first, last) of a screen row that differ from what the window shows.
    struct ColumnSpan {
        int first = 0;
        int last = 0;
        bool empty() const { return first >= last; }
    };
    using ChangedRows = std::array<ColumnSpan, SCREEN_HEIGHT>;

    void showChanges(SteadyClock::time_point now) {
        lastShowCheck_ = now;
        const FrameBuffer& screen = visibleScreen();
        const Palette& palette = currentPalette();
        bool whole = windowChanged_ || !everShown_ || palette != shownPalette_;
        ChangedRows changed{};
        changed.fill(ColumnSpan{0, SCREEN_WIDTH});
        if (!whole && !findChangedRows(screen, changed)) {
            ++unchangedLooks_;
            return;
        }
        unchangedLooks_ = 0;
        shown_ = screen;
        shownPalette_ = palette;
        everShown_ = true;
        windowChanged_ = false;
        render(changed, whole);
    }

    bool findChangedRows(const FrameBuffer& screen, ChangedRows& changed) const {
        bool any = false;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            const uint8_t* now = screen.data() + y * SCREEN_WIDTH;
            const uint8_t* was = shown_.data() + y * SCREEN_WIDTH;
            ColumnSpan& span = changed[y];
            span = ColumnSpan{};
            if (std::memcmp(now, was, SCREEN_WIDTH) == 0) continue;
            span.last = SCREEN_WIDTH;
            while (now[span.first] == was[span.first]) ++span.first;
            while (now[span.last - 1] == was[span.last - 1]) --span.last;
            any = true;
        }
        return any;
    }

    // The graphics card's renderer, unless OpenGL is only drawn by the processor (as on a machine
    // without a graphics card): SDL's own software renderer then costs a fraction of the time.
    // SDL_RENDER_DRIVER, when set, chooses instead.
    static SDL_Renderer* createRenderer(SDL_Window* window) {
        // The software renderer's picture goes straight to the window, not through OpenGL.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
        // Without any graphics driver OpenGL could only be drawn by the processor: trying it
        // first would cost its start-up (a tenth of a second, a thread per core) for nothing.
        if (!chosen && !hasGraphicsDriver()) {
            return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        }
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer && !chosen && drawnByTheProcessor(renderer)) {
            SDL_DestroyRenderer(renderer);
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        }
        return renderer;
    }

    // A graphics driver offers render nodes (/dev/dri/renderD128, ...).
    static bool hasGraphicsDriver() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
            if (entry.path().filename().string().starts_with("renderD")) return true;
        }
        return false;
    }

    static bool drawnByTheProcessor(SDL_Renderer* renderer) {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
        if (std::strncmp(info.name, "opengl", 6) != 0) return false;
        using GetString = const unsigned char* (*)(unsigned int);
        constexpr unsigned int GL_RENDERER_NAME = 0x1F01;
        auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned char* name = getString ? getString(GL_RENDERER_NAME) : nullptr;
        if (!name) return false;
        std::string_view gl(reinterpret_cast<const char*>(name));
        for (std::string_view soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
            if (gl.find(soft) != std::string_view::npos) return true;
        }
        return false;
    }

    // A constructor that fails runs no destructor: what it had made goes here.
    [[noreturn]] void fail(const char* what) {
        std::string why = SDL_GetError();
        release();
        failProgram(std::string(what) + ": " + why);
    }

    void release() {
        if (enlarged_) SDL_DestroyTexture(enlarged_);
        if (fitted_) SDL_DestroyTexture(fitted_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        enlarged_ = nullptr;
        fitted_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        SDL_Quit();
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                endProgram();
            case SDL_WINDOWEVENT:
                windowChanged_ = true;
                break;
            case SDL_KEYDOWN:
                keyDown(event.key);
                break;
            case SDL_KEYUP:
                if (event.key.keysym.scancode == repeatScancode_) repeating_ = false;
                break;
            case SDL_TEXTINPUT:
                textInput(event.text.text);
                break;
            default:
                break;
        }
    }

    void keyDown(const SDL_KeyboardEvent& key) {
        SDL_Keycode code = key.keysym.sym;
        bool alt = (key.keysym.mod & KMOD_ALT) != 0;
        bool numLock = (key.keysym.mod & KMOD_NUM) != 0;
        if (key.repeat) {
            // The desktop's own repeats are not the PC's; its repeated text is dropped too.
            dropNextText_ = !specialKey(code, alt, numLock).has_value();
            return;
        }
        dropNextText_ = false;
        repeating_ = false;
        if (code == SDLK_F11 || (alt && (code == SDLK_RETURN || code == SDLK_KP_ENTER))) {
            toggleFullScreen();
            return;
        }
        if (code == SDLK_F12) {
            saveScreenshot();
            return;
        }
        if (auto special = specialKey(code, alt, numLock)) {
            type(*special, key.keysym.scancode);
        } else {
            textScancode_ = key.keysym.scancode;
        }
    }

    // The keys that type no text: Enter, Esc, Tab, Backspace and the cursor keys, also those of
    // the keypad while Num Lock is off.
    static std::optional<TypedKey> specialKey(SDL_Keycode code, bool alt, bool numLock) {
        if (!numLock) {
            switch (code) {
                case SDLK_KP_8:
                    return extendedKey('H');
                case SDLK_KP_2:
                    return extendedKey('P');
                case SDLK_KP_4:
                    return extendedKey('K');
                case SDLK_KP_6:
                    return extendedKey('M');
                default:
                    break;
            }
        }
        switch (code) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                if (alt) return std::nullopt;
                return TypedKey{KEY_ENTER, 0};
            case SDLK_ESCAPE:
                return TypedKey{KEY_ESC, 0};
            case SDLK_TAB:
                return TypedKey{KEY_TAB, 0};
            case SDLK_BACKSPACE:
                return TypedKey{KEY_BACKSPACE, 0};
            case SDLK_UP:
                return extendedKey('H');
            case SDLK_DOWN:
                return extendedKey('P');
            case SDLK_LEFT:
                return extendedKey('K');
            case SDLK_RIGHT:
                return extendedKey('M');
            default:
                return std::nullopt;
        }
    }

    void textInput(const char* text) {
        if (dropNextText_) {
            dropNextText_ = false;
            return;
        }
        for (const char* c = text; *c; ++c) {
            auto ch = static_cast<unsigned char>(*c);
            if (ch >= ' ' && ch < 127) type(TypedKey{ch, 0}, textScancode_);
        }
    }

    void type(TypedKey key, SDL_Scancode scancode) {
        typeRealKey(key);
        unchangedLooks_ = 0;  // the game answers keys on the screen
        repeating_ = true;
        repeatKey_ = key;
        repeatScancode_ = scancode;
        nextRepeat_ = SteadyClock::now() + REPEAT_DELAY;
    }

    void typeRepeats(SteadyClock::time_point now) {
        if (!repeating_) return;
        while (repeating_ && now >= nextRepeat_) {
            typeRealKey(repeatKey_);
            nextRepeat_ += REPEAT_INTERVAL;
        }
    }

    void toggleFullScreen() {
        bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        windowChanged_ = true;
    }

    void saveScreenshot() {
        std::filesystem::path written;
        std::string error;
        if (!writeNumberedScreenshot(dataFolder(), visibleScreen(), currentPalette(), written,
                                     error)) {
            std::fprintf(stderr, "grall: cannot write a screenshot in %s: %s\n",
                         dataFolder().c_str(), error.c_str());
        }
    }

    SDL_Rect pictureRect(int width, int height) const {
        // 4:3 as on a monitor of the time, each pixel 1.2 times taller than wide; or square pixels.
        double aspect = squarePixels_ ? 320.0 / 200.0 : 4.0 / 3.0;
        int w = width, h = static_cast<int>(std::lround(width / aspect));
        if (h > height) {
            h = height;
            w = static_cast<int>(std::lround(height * aspect));
        }
        return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
    }

    void render(const ChangedRows& changed, bool whole) {
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        SDL_Rect target = pictureRect(width, height);
        if (target.w <= 0 || target.h <= 0) return;
        if (drawnHere_) {
            renderFitted(target, changed, whole);
            return;
        }
        // Sharp and even pixels: the screen enlarged by a whole number with plain copies first, at
        // least as large as the picture, then fitted to it by the smooth filter, which then only
        // blends where one enlarged pixel meets the next.
        int scale = std::max({1, (target.w + SCREEN_WIDTH - 1) / SCREEN_WIDTH,
                              (target.h + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT});
        SDL_Texture* enlarged = enlargedTexture(scale);
        if (!enlarged || !drawEnlarged(enlarged, scale)) return;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, enlarged, nullptr, &target);
        SDL_RenderPresent(renderer_);
    }

    // ---- the picture fitted on the processor (software renderer) ---------------------------

    // Where an output row (or column) of the picture takes its colour: from screen row a, blended
    // with row b where the output row straddles the two; weightA of 256 is row a alone.
    struct Sample {
        int a;
        int b;
        uint32_t weightA;
    };

    // The same look as the enlarged copy fitted smoothly, drawn straight at the picture's size:
    // each output pixel wholly inside a screen pixel takes its colour, one that straddles two
    // blends them by how much of it lies in each. Only the runs of rows that sample changed
    // screen rows are drawn again, and only they are copied to the window.
    void renderFitted(const SDL_Rect& target, const ChangedRows& changed, bool whole) {
        if (!fittedTexture(target.w, target.h)) return;
        if (fittedFresh_ || whole) {
            SDL_Rect all{0, 0, target.w, target.h};
            if (!drawFittedRows(all)) return;
            fittedFresh_ = false;
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);
            SDL_RenderCopy(renderer_, fitted_, nullptr, &target);
            SDL_RenderPresent(renderer_);
            return;
        }
        // What the software renderer drew before stays in the window's picture.
        auto redrawn = [&](int oy) {
            return !changed[rowSamples_[oy].a].empty() || !changed[rowSamples_[oy].b].empty();
        };
        for (int oy = 0; oy < target.h;) {
            if (!redrawn(oy)) {
                ++oy;
                continue;
            }
            int end = oy + 1;
            while (end < target.h && redrawn(end)) ++end;
            SDL_Rect band = changedBand(changed, oy, end);
            if (!drawFittedRows(band)) return;
            SDL_Rect onWindow{target.x + band.x, target.y + band.y, band.w, band.h};
            SDL_RenderCopy(renderer_, fitted_, &band, &onWindow);
            oy = end;
        }
        SDL_RenderPresent(renderer_);
    }

    // Output rows [firstRow, endRow), and the output columns that sample any changed column of the
    // screen rows they sample.
    SDL_Rect changedBand(const ChangedRows& changed, int firstRow, int endRow) const {
        int first = SCREEN_WIDTH, last = 0;
        for (int oy = firstRow; oy < endRow; ++oy) {
            for (int y : {rowSamples_[oy].a, rowSamples_[oy].b}) {
                if (changed[y].empty()) continue;
                first = std::min(first, changed[y].first);
                last = std::max(last, changed[y].last);
            }
        }
        const int width = static_cast<int>(columnSamples_.size());
        int left = 0, right = width;
        while (left < width && columnSamples_[left].b < first) ++left;
        while (right > left && columnSamples_[right - 1].a >= last) --right;
        return SDL_Rect{left, firstRow, right - left, endRow - firstRow};
    }

    static std::vector<Sample> samplesFor(int outputSize, int screenSize) {
        std::vector<Sample> samples(static_cast<size_t>(outputSize));
        for (int o = 0; o < outputSize; ++o) {
            // The output pixel covers [start, end) in screen pixels.
            double start = static_cast<double>(o) * screenSize / outputSize;
            double end = static_cast<double>(o + 1) * screenSize / outputSize;
            int a = std::min(screenSize - 1, static_cast<int>(start));
            int b = std::min(screenSize - 1, static_cast<int>(std::ceil(end) - 1));
            if (b != a + 1) {
                // Inside one screen pixel, or smaller than the screen: the pixel at its centre.
                int centre = std::min(screenSize - 1, static_cast<int>((start + end) / 2));
                samples[o] = Sample{centre, centre, 256};
                continue;
            }
            auto weight = static_cast<uint32_t>(std::lround(256 * (b - start) / (end - start)));
            samples[o] = Sample{a, b, weight};
        }
        return samples;
    }

    bool fittedTexture(int width, int height) {
        if (fitted_ && width == fittedWidth_ && height == fittedHeight_) return true;
        if (fitted_) SDL_DestroyTexture(fitted_);
        // In the window's own format (the same bytes, the top one unused) the copy to the window
        // is a plain copy, not a conversion.
        Uint32 format = SDL_GetWindowPixelFormat(window_) == SDL_PIXELFORMAT_RGB888
                            ? SDL_PIXELFORMAT_RGB888
                            : SDL_PIXELFORMAT_ARGB8888;
        fitted_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (fitted_) SDL_SetTextureBlendMode(fitted_, SDL_BLENDMODE_NONE);
        fittedWidth_ = width;
        fittedHeight_ = height;
        fittedFresh_ = true;
        columnSamples_ = samplesFor(width, SCREEN_WIDTH);
        rowSamples_ = samplesFor(height, SCREEN_HEIGHT);
        line_.assign(static_cast<size_t>(width) * 2, 0);
        return fitted_ != nullptr;
    }

    static uint32_t blend(uint32_t a, uint32_t b, uint32_t weightA) {
        uint32_t weightB = 256 - weightA;
        uint32_t redBlue = ((a & 0xFF00FFu) * weightA + (b & 0xFF00FFu) * weightB) >> 8;
        uint32_t green = ((a & 0x00FF00u) * weightA + (b & 0x00FF00u) * weightB) >> 8;
        return 0xFF000000u | (redBlue & 0xFF00FFu) | (green & 0x00FF00u);
    }

    // Screen row y through the colour table, fitted to the picture's width: output columns
    // [first, end) of it.
    void fitRow(int y, const uint32_t* colours, uint32_t* out, int first, int end) const {
        const uint8_t* row = shown_.data() + y * SCREEN_WIDTH;
        for (int x = first; x < end; ++x) {
            const Sample& s = columnSamples_[x];
            uint32_t colour = colours[row[s.a]];
            out[x] = s.weightA == 256 ? colour : blend(colour, colours[row[s.b]], s.weightA);
        }
    }

    bool drawFittedRows(const SDL_Rect& band) {
        uint32_t colours[256];
        colourTable(colours);
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(fitted_, &band, &pixels, &pitch) != 0) return false;
        const int first = band.x, end = band.x + band.w;
        uint32_t* lineA = line_.data();
        uint32_t* lineB = line_.data() + columnSamples_.size();
        int fittedA = -1, fittedB = -1;  // the screen rows lineA and lineB hold
        for (int oy = band.y; oy < band.y + band.h; ++oy) {
            const Sample& s = rowSamples_[oy];
            if (fittedA != s.a) {
                if (fittedB == s.a) {
                    std::swap(lineA, lineB);
                    std::swap(fittedA, fittedB);
                } else {
                    fitRow(s.a, colours, lineA, first, end);
                    fittedA = s.a;
                }
            }
            // The locked pixels begin at column band.x.
            auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                                    static_cast<size_t>(oy - band.y) * pitch);
            if (s.weightA == 256) {
                std::memcpy(out, lineA + first, static_cast<size_t>(band.w) * sizeof(uint32_t));
                continue;
            }
            if (fittedB != s.b) {
                fitRow(s.b, colours, lineB, first, end);
                fittedB = s.b;
            }
            for (int x = first; x < end; ++x) out[x - first] = blend(lineA[x], lineB[x], s.weightA);
        }
        SDL_UnlockTexture(fitted_);
        return true;
    }

    void colourTable(uint32_t* colours) const {
        for (int i = 0; i < 256; ++i) {
            auto level = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
            colours[i] = 0xFF000000u | level(shownPalette_[i].red) << 16 |
                         level(shownPalette_[i].green) << 8 | level(shownPalette_[i].blue);
        }
    }

    // The 8-bit screen through the palette's colour table, each pixel a square of scale x scale.
    bool drawEnlarged(SDL_Texture* texture, int scale) {
        uint32_t colours[256];
        colourTable(colours);
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
        const size_t rowBytes = static_cast<size_t>(SCREEN_WIDTH) * scale * sizeof(uint32_t);
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            auto* first = static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * scale * pitch;
            auto* row = reinterpret_cast<uint32_t*>(first);
            const uint8_t* source = shown_.data() + y * SCREEN_WIDTH;
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                std::fill_n(row + x * scale, scale, colours[source[x]]);
            }
            for (int copy = 1; copy < scale; ++copy)
                std::memcpy(first + copy * pitch, first, rowBytes);
        }
        SDL_UnlockTexture(texture);
        return true;
    }

    SDL_Texture* enlargedTexture(int scale) {
        if (enlarged_ && scale == enlargedScale_) return enlarged_;
        if (enlarged_) SDL_DestroyTexture(enlarged_);
        enlarged_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale);
        enlargedScale_ = scale;
        if (enlarged_) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
        if (enlarged_) SDL_SetTextureBlendMode(enlarged_, SDL_BLENDMODE_NONE);
        return enlarged_;
    }

    bool squarePixels_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* enlarged_ = nullptr;
    int enlargedScale_ = 0;
    // The software renderer: the picture fitted here, in a texture of the picture's size.
    bool drawnHere_ = false;
    SDL_Texture* fitted_ = nullptr;
    int fittedWidth_ = 0;
    int fittedHeight_ = 0;
    bool fittedFresh_ = false;
    std::vector<Sample> columnSamples_;
    std::vector<Sample> rowSamples_;
    std::vector<uint32_t> line_;

    FrameBuffer shown_{};
    Palette shownPalette_{};
    bool everShown_ = false;
    bool windowChanged_ = true;
    SteadyClock::time_point lastShowCheck_{};
    SteadyClock::time_point lastPump_{};
    SteadyClock::time_point lastNow_{};
    int unchangedLooks_ = 0;

    bool repeating_ = false;
    TypedKey repeatKey_{};
    SDL_Scancode repeatScancode_ = SDL_SCANCODE_UNKNOWN;
    SDL_Scancode textScancode_ = SDL_SCANCODE_UNKNOWN;
    SteadyClock::time_point nextRepeat_{};
    bool dropNextText_ = false;
};

}  // namespace

std::unique_ptr<VideoBackend> makeSdlVideo(bool squarePixels) {
    return std::make_unique<SdlVideo>(squarePixels);
}
