#include "shell/platform/window_sdl.h"

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/platform/display.h"
#include "shell/platform/ending.h"
#include "shell/platform/scaler.h"

namespace {

struct SdlWindow {
    bool started = false;  // SDL's video started, to be quit on closing
    bool squarePixels = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* enlarged = nullptr;
    int enlargedScale = 0;
    // The software renderer: the picture fitted here, in a texture of the picture's size.
    bool drawnHere = false;
    SDL_Texture* fitted = nullptr;
    FittedPicture fit;
    bool fittedFresh = false;
    // What the window shows.
    FrameBuffer shown{};
    Palette shownPalette{};
    bool everShown = false;
};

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

// The graphics card's renderer, unless OpenGL is only drawn by the processor (as on a machine
// without a graphics card): SDL's own software renderer then costs a fraction of the time.
// SDL_RENDER_DRIVER, when set, chooses instead.
SDL_Renderer* createRenderer(SDL_Window* window) {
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

[[noreturn]] void failOpening(const char* what) {
    std::string why = SDL_GetError();
    closeSdlWindow();
    failProgram(std::string(what) + ": " + why);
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
    SDL_RenderPresent(w.renderer);
}

void render(const ChangedRows& changed, bool whole) {
    SdlWindow& w = sdlWindow;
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
    SDL_RenderPresent(w.renderer);
}

}  // namespace

void openSdlWindow(bool squarePixels) {
    sdlWindow = SdlWindow{};
    SdlWindow& w = sdlWindow;
    w.squarePixels = squarePixels;
    // Ctrl+C in the terminal stops the program as a signal does, not as a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string why = SDL_GetError();
        SDL_Quit();
        failProgram("cannot open a window: " + why);
    }
    w.started = true;
    int width = 960, height = squarePixels ? 600 : 720;
    w.window = SDL_CreateWindow("Grall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w.window) failOpening("cannot open a window");
    w.renderer = createRenderer(w.window);
    if (!w.renderer) failOpening("cannot create a renderer");
    SDL_RendererInfo info{};
    w.drawnHere =
        SDL_GetRendererInfo(w.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

void closeSdlWindow() {
    SdlWindow& w = sdlWindow;
    if (w.enlarged) SDL_DestroyTexture(w.enlarged);
    if (w.fitted) SDL_DestroyTexture(w.fitted);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    const bool started = w.started;
    sdlWindow = SdlWindow{};
    if (started) SDL_Quit();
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
    SdlWindow& w = sdlWindow;
    bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void setSdlWindowNote(std::string_view note) {
    if (!sdlWindow.window) return;
    const std::string title = note.empty() ? "Grall" : "Grall - " + std::string(note);
    SDL_SetWindowTitle(sdlWindow.window, title.c_str());
}
