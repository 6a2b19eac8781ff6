#include "shell/platform/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/scaler.h"
#include "shell/platform/machine/display.h"
#include "shell/platform/machine/font.h"
#include "shell/platform/sdl/xlib.h"

namespace {

struct SdlWindow {
    bool started = false;  // SDL's video started, to be quit on closing
    bool squarePixels = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* enlarged = nullptr;
    int enlargedScale = 0;
    // Drawn by the processor: the picture fitted here, straight into the window's own pixels
    // (intoWindow), or through SDL's software renderer into a texture of the picture's size.
    bool intoWindow = false;
    bool drawnHere = false;
    SDL_Texture* fitted = nullptr;
    FittedPicture fit;
    bool fittedFresh = false;
    // What the window shows.
    FrameBuffer shown{};
    Palette shownPalette{};
    bool everShown = false;
    // In full screen without a window manager the window itself covers the display.
    bool coveringDisplay = false;
    // Where the window stands when not in full screen.
    SDL_Rect windowed{};
    // A word over the picture ("paused"), drawn in the window only, never in the game's screen.
    std::string banner;
};

constexpr int DEFAULT_WIDTH = 960;
// The smallest window in which the picture still reads: the screen at its own size, its pixels
// 1.2 times taller than wide, or square.
constexpr int MINIMUM_WIDTH = 320;
constexpr int MINIMUM_HEIGHT = 240;
constexpr int MINIMUM_HEIGHT_SQUARE = 200;
// The window's icon, the title's G in a square this large.
constexpr int ICON_SIZE = 64;

SdlWindow sdlWindow;

SDL_Rect sdlRect(const PictureRect& r) {
    return SDL_Rect{r.x, r.y, r.w, r.h};
}

// A graphics driver offers render nodes (/dev/dri/renderD128, ...).
bool hasGraphicsDriver() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

bool drawnByTheProcessor(SDL_Renderer* renderer) {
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

// The window's own pixels suit the fitted picture when they are 32-bit colours 0x..RRGGBB.
bool windowPixelsSuit(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    return surface && (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                       surface->format->format == SDL_PIXELFORMAT_ARGB8888);
}

// The graphics card's renderer, unless OpenGL is only drawn by the processor (as on a machine
// without a graphics card): the processor then draws straight into the window's pixels, which
// costs a fraction of the time, and only what changed goes to the display. SDL_RENDER_DRIVER,
// when set, chooses a renderer instead. Null with intoWindow set: no renderer is needed.
SDL_Renderer* createRenderer(SDL_Window* window, bool& intoWindow) {
    // The window's pixels go straight to the display, not through OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    intoWindow = false;
    bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    // Without any graphics driver OpenGL could only be drawn by the processor: trying it
    // first would cost its start-up (a tenth of a second, a thread per core) for nothing.
    bool byTheProcessor = !chosen && !hasGraphicsDriver();
    SDL_Renderer* renderer = nullptr;
    if (!byTheProcessor) {
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (!renderer || chosen || !drawnByTheProcessor(renderer)) return renderer;
        SDL_DestroyRenderer(renderer);
    }
    if (windowPixelsSuit(window)) {
        intoWindow = true;
        return nullptr;
    }
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

[[noreturn]] void failOpening(const char* what) {
    std::string why = SDL_GetError();
    closeSdlWindow();
    failProgram(std::string(what) + ": " + why);
}

constexpr const char* WITHOUT_A_WINDOW = "; --video none plays without a window";

std::string noDisplayReason() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x11 && *x11) return "the display " + shownText(x11) + " cannot be opened";
    if (wayland && *wayland) return "the display " + shownText(wayland) + " cannot be opened";
    return "there is no display (DISPLAY is not set)";
}

// SDL falls back to drivers that show nothing when no display can be opened; the game would then
// run unseen for ever. Unless SDL_VIDEODRIVER names drivers (a test, or a user who knows), SDL
// tries only those that show a picture, and Wayland only where WAYLAND_DISPLAY names a display:
// trying it without one only adds the Wayland library's own complaint to the game's line.
void chooseVideoDrivers() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view driver = SDL_GetVideoDriver(i);
        if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
        if (driver == "wayland" && (!wayland || !*wayland)) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += driver;
    }
    // None left: SDL's own choice fails, or falls back, and requireADisplay says so.
    if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

void requireADisplay() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (chosen && *chosen)) return;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return;
    closeSdlWindow();
    failProgram("cannot open a window: " + noDisplayReason() + WITHOUT_A_WINDOW);
}

// ---- the icon -------------------------------------------------------------------------------

// The icon the game hands over (the installed icons' picture); nothing when it has none.
SDL_Surface* drawIcon(WindowIconSource source) {
    const std::optional<WindowIcon> icon = source ? source(ICON_SIZE) : std::nullopt;
    if (!icon) return nullptr;
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, icon->size, icon->size, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return nullptr;
    for (int y = 0; y < icon->size; ++y) {
        std::memcpy(static_cast<uint8_t*>(surface->pixels) + ptrdiff_t{y} * surface->pitch,
                    icon->rgba.data() + static_cast<size_t>(y) * icon->size * 4,
                    static_cast<size_t>(icon->size) * 4);
    }
    return surface;
}

// ---- full screen ------------------------------------------------------------------------------

bool inFullScreen() {
    const SdlWindow& w = sdlWindow;
    return w.coveringDisplay || (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void enterFullScreen() {
    SdlWindow& w = sdlWindow;
    if (windowManagerRunning()) {
        SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    // SDL asks a window manager for full screen and, with none to do it, believes the window as
    // large as the display while it keeps its size: the picture would be cropped. Without one
    // the window can cover the display itself.
    SDL_Rect display{};
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w.window), &display) != 0) return;
    w.coveringDisplay = true;
    SDL_SetWindowBordered(w.window, SDL_FALSE);
    SDL_SetWindowPosition(w.window, display.x, display.y);
    SDL_SetWindowSize(w.window, display.w, display.h);
    SDL_RaiseWindow(w.window);
}

void leaveFullScreen() {
    SdlWindow& w = sdlWindow;
    if (!w.coveringDisplay) {
        SDL_SetWindowFullscreen(w.window, 0);
        return;
    }
    SDL_SetWindowBordered(w.window, SDL_TRUE);
    SDL_SetWindowSize(w.window, w.windowed.w, w.windowed.h);
    SDL_SetWindowPosition(w.window, w.windowed.x, w.windowed.y);
    w.coveringDisplay = false;
}

// A remembered place is used only when the window's middle lies on a display still there.
bool onADisplay(int x, int y, int width, int height) {
    const int64_t middleX = int64_t{x} + width / 2, middleY = int64_t{y} + height / 2;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(i, &b) == 0 && middleX >= b.x && middleX < int64_t{b.x} + b.w &&
            middleY >= b.y && middleY < int64_t{b.y} + b.h) {
            return true;
        }
    }
    return false;
}

// A remembered size is kept within the largest display: a window larger than every display is of
// no use, costs a picture of its size, and beyond 16384 SDL would not open it at all.
void fitToDisplays(int& width, int& height) {
    int widest = 0, tallest = 0;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        widest = std::max(widest, bounds.w);
        tallest = std::max(tallest, bounds.h);
    }
    if (widest > 0) width = std::min(width, widest);
    if (tallest > 0) height = std::min(height, tallest);
}

// ---- the banner over the picture ------------------------------------------------------------

// The banner's box: the word in the screen's own letters, a glyph's pixel as large as the
// picture's fortieth of its height, on black with a glyph's pixel around it, in the middle.
struct Banner {
    SDL_Rect box{};
    int pixel = 0;
};

Banner bannerFor(const PictureRect& picture, size_t letters) {
    Banner b;
    b.pixel = std::max(2, picture.h / 100);
    const int width = static_cast<int>(letters) * 8 * b.pixel + 2 * b.pixel;
    const int height = 10 * b.pixel;
    b.box = SDL_Rect{picture.x + (picture.w - width) / 2, picture.y + (picture.h - height) / 2,
                     width, height};
    return b;
}

// Each lit pixel of the banner's glyphs, as a rectangle of the window, then the box around them.
template <typename Fill>
void drawBanner(const PictureRect& picture, const std::string& text, Fill fill) {
    if (text.empty()) return;
    const Banner b = bannerFor(picture, text.size());
    fill(b.box, false);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto& glyph = romGlyph(static_cast<unsigned char>(text[i]) & 0x7F);
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                if ((glyph[row] & (0x80 >> column)) == 0) continue;
                fill(SDL_Rect{b.box.x + b.pixel * (1 + static_cast<int>(i) * 8 + column),
                              b.box.y + b.pixel * (1 + row), b.pixel, b.pixel},
                     true);
            }
        }
    }
}

void renderBanner(const SDL_Rect& target) {
    SdlWindow& w = sdlWindow;
    drawBanner(PictureRect{target.x, target.y, target.w, target.h}, w.banner,
               [&](const SDL_Rect& r, bool lit) {
                   const Uint8 level = lit ? 255 : 0;
                   SDL_SetRenderDrawColor(w.renderer, level, level, level, 255);
                   SDL_RenderFillRect(w.renderer, &r);
               });
}

void bannerIntoSurface(SDL_Surface* surface, const PictureRect& picture,
                       std::vector<SDL_Rect>& rects) {
    const std::string& text = sdlWindow.banner;
    if (text.empty()) return;
    const Uint32 white = SDL_MapRGB(surface->format, 255, 255, 255);
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    drawBanner(picture, text, [&](const SDL_Rect& r, bool lit) {
        SDL_Rect clipped{};
        const SDL_Rect all{0, 0, surface->w, surface->h};
        if (!SDL_IntersectRect(&r, &all, &clipped)) return;
        for (int y = clipped.y; y < clipped.y + clipped.h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                    static_cast<ptrdiff_t>(y) * surface->pitch);
            std::fill(row + clipped.x, row + clipped.x + clipped.w, lit ? white : black);
        }
    });
    rects.push_back(bannerFor(picture, text.size()).box);
}

// ---- the picture enlarged by a whole number, then fitted by the renderer -------------------

SDL_Texture* enlargedTexture(int scale) {
    SdlWindow& w = sdlWindow;
    if (w.enlarged && scale == w.enlargedScale) return w.enlarged;
    if (w.enlarged) SDL_DestroyTexture(w.enlarged);
    w.enlarged =
        SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale);
    w.enlargedScale = scale;
    if (w.enlarged) SDL_SetTextureScaleMode(w.enlarged, SDL_ScaleModeLinear);
    if (w.enlarged) SDL_SetTextureBlendMode(w.enlarged, SDL_BLENDMODE_NONE);
    return w.enlarged;
}

bool drawEnlargedTexture(SDL_Texture* texture, int scale) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
    drawEnlarged(sdlWindow.shown, colourTable(sdlWindow.shownPalette), scale, pixels, pitch);
    SDL_UnlockTexture(texture);
    return true;
}

// ---- the picture fitted on the processor (software renderer) -------------------------------

bool fittedTexture(int width, int height) {
    SdlWindow& w = sdlWindow;
    if (w.fitted && width == w.fit.width && height == w.fit.height) return true;
    if (w.fitted) SDL_DestroyTexture(w.fitted);
    // In the window's own format (the same bytes, the top one unused) the copy to the window
    // is a plain copy, not a conversion.
    Uint32 format = SDL_GetWindowPixelFormat(w.window) == SDL_PIXELFORMAT_RGB888
                        ? SDL_PIXELFORMAT_RGB888
                        : SDL_PIXELFORMAT_ARGB8888;
    w.fitted = SDL_CreateTexture(w.renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (w.fitted) SDL_SetTextureBlendMode(w.fitted, SDL_BLENDMODE_NONE);
    w.fit = fittedPicture(width, height);
    w.fittedFresh = true;
    return w.fitted != nullptr;
}

bool drawFittedRows(const PictureRect& band, const ColourTable& colours) {
    SdlWindow& w = sdlWindow;
    const SDL_Rect area = sdlRect(band);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(w.fitted, &area, &pixels, &pitch) != 0) return false;
    drawFittedBand(w.fit, w.shown, colours, band, pixels, pitch);
    SDL_UnlockTexture(w.fitted);
    return true;
}

// The picture drawn straight at its size: only the runs of rows that sample changed screen rows
// are drawn again, and only they are copied to the window.
void renderFitted(const SDL_Rect& target, const ChangedRows& changed, bool whole) {
    SdlWindow& w = sdlWindow;
    if (!fittedTexture(target.w, target.h)) return;
    const ColourTable colours = colourTable(w.shownPalette);
    if (w.fittedFresh || whole) {
        if (!drawFittedRows(PictureRect{0, 0, target.w, target.h}, colours)) return;
        w.fittedFresh = false;
        SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
        SDL_RenderClear(w.renderer);
        SDL_RenderCopy(w.renderer, w.fitted, nullptr, &target);
        renderBanner(target);
        SDL_RenderPresent(w.renderer);
        return;
    }
    // What the software renderer drew before stays in the window's picture.
    for (int oy = 0; oy < target.h;) {
        if (!rowChanged(w.fit, changed, oy)) {
            ++oy;
            continue;
        }
        int end = oy + 1;
        while (end < target.h && rowChanged(w.fit, changed, end)) ++end;
        const PictureRect band = changedBand(w.fit, changed, oy, end);
        if (!drawFittedRows(band, colours)) return;
        const SDL_Rect from = sdlRect(band);
        const SDL_Rect onWindow{target.x + band.x, target.y + band.y, band.w, band.h};
        SDL_RenderCopy(w.renderer, w.fitted, &from, &onWindow);
        oy = end;
    }
    renderBanner(target);
    SDL_RenderPresent(w.renderer);
}

// The picture fitted straight into the window's pixels: only the runs of rows that sample
// changed screen rows are drawn again, and only their rectangles go to the display.
void renderIntoWindow(const ChangedRows& changed, bool whole) {
    SdlWindow& w = sdlWindow;
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) return;
    const PictureRect picture = pictureRect(surface->w, surface->h, w.squarePixels);
    if (picture.w <= 0 || picture.h <= 0) return;
    if (picture.w != w.fit.width || picture.h != w.fit.height) {
        w.fit = fittedPicture(picture.w, picture.h);
        w.fittedFresh = true;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const ColourTable colours = colourTable(w.shownPalette);
    auto* origin = static_cast<uint8_t*>(surface->pixels) + ptrdiff_t{picture.y} * surface->pitch +
                   picture.x * static_cast<ptrdiff_t>(sizeof(uint32_t));
    std::vector<SDL_Rect> rects;
    if (w.fittedFresh || whole) {
        w.fittedFresh = false;
        std::memset(surface->pixels, 0, static_cast<size_t>(surface->pitch) * surface->h);
        drawFittedBand(w.fit, w.shown, colours, PictureRect{0, 0, picture.w, picture.h}, origin,
                       surface->pitch);
        rects.push_back(SDL_Rect{0, 0, surface->w, surface->h});
    } else {
        for (int oy = 0; oy < picture.h;) {
            if (!rowChanged(w.fit, changed, oy)) {
                ++oy;
                continue;
            }
            int end = oy + 1;
            while (end < picture.h && rowChanged(w.fit, changed, end)) ++end;
            const PictureRect band = changedBand(w.fit, changed, oy, end);
            drawFittedBand(w.fit, w.shown, colours, band,
                           origin + ptrdiff_t{band.y} * surface->pitch +
                               band.x * static_cast<ptrdiff_t>(sizeof(uint32_t)),
                           surface->pitch);
            rects.push_back(SDL_Rect{picture.x + band.x, picture.y + band.y, band.w, band.h});
            oy = end;
        }
    }
    if (!rects.empty()) bannerIntoSurface(surface, picture, rects);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (!rects.empty()) {
        SDL_UpdateWindowSurfaceRects(w.window, rects.data(), static_cast<int>(rects.size()));
    }
}

void render(const ChangedRows& changed, bool whole) {
    SdlWindow& w = sdlWindow;
    if (w.intoWindow) {
        renderIntoWindow(changed, whole);
        return;
    }
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(w.renderer, &width, &height);
    const PictureRect picture = pictureRect(width, height, w.squarePixels);
    const SDL_Rect target = sdlRect(picture);
    if (target.w <= 0 || target.h <= 0) return;
    if (w.drawnHere) {
        renderFitted(target, changed, whole);
        return;
    }
    // Sharp and even pixels: the screen enlarged by a whole number with plain copies first, at
    // least as large as the picture, then fitted to it by the smooth filter, which then only
    // blends where one enlarged pixel meets the next.
    const int scale = enlargement(picture);
    SDL_Texture* enlarged = enlargedTexture(scale);
    if (!enlarged || !drawEnlargedTexture(enlarged, scale)) return;
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, enlarged, nullptr, &target);
    renderBanner(target);
    SDL_RenderPresent(w.renderer);
}

}  // namespace

void openSdlWindow(bool squarePixels, const WindowPlacement& placement, WindowIconSource icon) {
    sdlWindow = SdlWindow{};
    SdlWindow& w = sdlWindow;
    w.squarePixels = squarePixels;
    // Ctrl+C in the terminal stops the program as a signal does, not as a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    chooseVideoDrivers();
    guardXConnectionLoss();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        closeSdlWindow();
        failProgram("cannot open a window: " + noDisplayReason() + WITHOUT_A_WINDOW);
    }
    w.started = true;
    requireADisplay();
    const int minimumHeight = squarePixels ? MINIMUM_HEIGHT_SQUARE : MINIMUM_HEIGHT;
    int width = DEFAULT_WIDTH, height = squarePixels ? 600 : 720;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (placement.known) {
        width = std::max(placement.width, MINIMUM_WIDTH);
        height = std::max(placement.height, minimumHeight);
        fitToDisplays(width, height);
        if (onADisplay(placement.x, placement.y, width, height)) x = placement.x, y = placement.y;
    }
    // Shown once it has its smallest size and its icon.
    w.window =
        SDL_CreateWindow("Grall", x, y, width, height,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!w.window) failOpening("cannot open a window");
    SDL_SetWindowMinimumSize(w.window, MINIMUM_WIDTH, minimumHeight);
    if (SDL_Surface* picture = drawIcon(icon)) {
        SDL_SetWindowIcon(w.window, picture);
        SDL_FreeSurface(picture);
    }
    SDL_ShowWindow(w.window);
    followSdlWindowPlacement();
    w.renderer = createRenderer(w.window, w.intoWindow);
    if (!w.renderer && !w.intoWindow) failOpening("cannot create a renderer");
    // Guarded once the renderer is made: an OpenGL renderer makes SDL destroy the window's first
    // X window and make another.
    guardXConnection(w.window);
    SDL_RendererInfo info{};
    w.drawnHere =
        SDL_GetRendererInfo(w.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (placement.fullScreen) enterFullScreen();
}

void closeSdlWindow() {
    SdlWindow& w = sdlWindow;
    if (w.enlarged) SDL_DestroyTexture(w.enlarged);
    if (w.fitted) SDL_DestroyTexture(w.fitted);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    syncXConnection();
    const bool started = w.started;
    sdlWindow = SdlWindow{};
    if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    releaseXConnection();
}

SDL_Window* sdlWindowHandle() {
    return sdlWindow.window;
}

bool presentSdlScreen(bool whole) {
    SdlWindow& w = sdlWindow;
    const FrameBuffer& screen = visibleScreen();
    const Palette& palette = currentPalette();
    whole = whole || !w.everShown || palette != w.shownPalette;
    ChangedRows changed = allRowsChanged();
    if (!whole && !findChangedRows(screen, w.shown, changed)) return false;
    w.shown = screen;
    w.shownPalette = palette;
    w.everShown = true;
    render(changed, whole);
    return true;
}

void toggleSdlFullScreen() {
    if (inFullScreen()) {
        leaveFullScreen();
    } else {
        enterFullScreen();
    }
}

void followSdlWindowPlacement() {
    SdlWindow& w = sdlWindow;
    if (!w.window || inFullScreen()) return;
    SDL_GetWindowPosition(w.window, &w.windowed.x, &w.windowed.y);
    SDL_GetWindowSize(w.window, &w.windowed.w, &w.windowed.h);
    // A window manager places a new window by its frame: the place kept is the frame's, so that
    // the window opens where it stood, not a title bar lower at every start.
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(w.window, &top, &left, nullptr, nullptr) == 0) {
        w.windowed.x -= left;
        w.windowed.y -= top;
    }
}

WindowPlacement sdlWindowPlacement() {
    const SdlWindow& w = sdlWindow;
    if (!w.window) return {};
    return WindowPlacement{true,         w.windowed.x, w.windowed.y,
                           w.windowed.w, w.windowed.h, inFullScreen()};
}

void setSdlWindowBanner(const std::string& banner) {
    sdlWindow.banner = banner;
}

void setSdlWindowTitle(const std::string& title) {
    if (sdlWindow.window) SDL_SetWindowTitle(sdlWindow.window, title.c_str());
}
