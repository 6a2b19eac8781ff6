// The window test's eyes and hands on the X display: pictures of the game's window, the close
// request a window manager would send, the desktop's key repeat, and a few measures of pictures
// (the window's, or the game's own 320x200 screenshots) in screen pixels.
//
//   window_probe capture WINDOW FILE.png     the window's content as an RGB PNG
//   window_probe close WINDOW                 asks the window to close, as a close button does
//   window_probe autorepeat [on|off]          sets the desktop's key repeat; prints it
//   window_probe share PICTURE.png INDEX      percent of screen pixels of palette index INDEX
//   window_probe box PICTURE.png L T R B      bounding box of what stands out from the region's
//                                             most common colour: "x0 y0 x1 y1" or "none"
//   window_probe differ WINDOW.png SCREEN.png screen pixels the window shows in another colour
//   window_probe differ-in PICTURE.png SCREEN.png X Y W H
//                                             the same for the part X Y W H of a larger picture
//                                             (the root window's, around a full-screen picture)
//   window_probe black PICTURE.png X Y W H    pixels of that part that are not black
//   window_probe unfocus                      takes the keyboard from every window
//   window_probe icon WINDOW FILE.png         the window's icon (_NET_WM_ICON) as an RGB PNG on
//                                             white; prints its size
//
// WINDOW "root" is the root window.
// Coordinates are screen pixels (320x200, corners inclusive); a larger picture is read at the
// centre of each screen pixel, where the window's smooth fit never blends two pixels.
// WINDOW is an X window id as xdotool prints it. Exit status 0, or 1 with one line on error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;

struct Picture {
    int width = 0;
    int height = 0;
    bool indexed = false;
    std::vector<uint32_t> values;   // palette index, or 0xRRGGBB
    std::vector<uint32_t> palette;  // 0xRRGGBB per index of an indexed picture
};

uint32_t packRgb(uint32_t red, uint32_t green, uint32_t blue) {
    return red << 16 | green << 8 | blue;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "window_probe: %s\n", message.c_str());
    std::exit(1);
}

long parseNumber(const char* text, const char* what) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 0);
    if (!*text || *end) fail(std::string("bad ") + what + " '" + text + "'");
    return value;
}

Display* openDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) fail("cannot open the X display (DISPLAY is not set or not reachable)");
    return display;
}

Window parseWindow(const char* text) {
    if (std::strcmp(text, "root") == 0) return 0;  // the root of the display opened
    return static_cast<Window>(parseNumber(text, "window"));
}

// A bad window id would otherwise end the probe in Xlib's own handler, without our message.
int reportXError(Display* display, XErrorEvent* error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fail(std::string("X error: ") + text);
}

int componentShift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

uint32_t component(unsigned long pixel, unsigned long mask) {
    unsigned long value = (pixel & mask) >> componentShift(mask);
    unsigned long top = mask >> componentShift(mask);
    return static_cast<uint32_t>(top ? value * 255 / top : 0);
}

void writeRgbPng(const char* file, const Picture& picture) {
    FILE* out = std::fopen(file, "wb");
    if (!out) fail(std::string("cannot write ") + file + ": " + std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) fail(std::string("cannot write ") + file);
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(picture.width) * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            uint32_t rgb = picture.values[static_cast<size_t>(y) * picture.width + x];
            row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(rgb >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(rgb >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(rgb);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(out) != 0) fail(std::string("cannot write ") + file);
}

int capture(const char* windowText, const char* file) {
    Display* display = openDisplay();
    XSetErrorHandler(reportXError);
    Window window = parseWindow(windowText);
    if (!window) window = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) fail("cannot read the window's picture");
    Picture picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.values.resize(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            picture.values[static_cast<size_t>(y) * picture.width + x] =
                packRgb(component(pixel, image->red_mask), component(pixel, image->green_mask),
                        component(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    writeRgbPng(file, picture);
    return 0;
}

// What a window manager sends when the close button is clicked: a WM_PROTOCOLS client message
// carrying WM_DELETE_WINDOW, which SDL turns into its quit event. (Destroying the window from
// outside, as xdotool windowclose does, is no close request: SDL's next call on the window fails
// in Xlib, which ends the program with status 1.)
int requestClose(const char* windowText) {
    Display* display = openDisplay();
    XSetErrorHandler(reportXError);
    Window window = parseWindow(windowText);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* offered = nullptr;
    int count = 0;
    bool accepts = false;
    if (XGetWMProtocols(display, window, &offered, &count)) {
        for (int i = 0; i < count; ++i) accepts = accepts || offered[i] == deleteWindow;
        XFree(offered);
    }
    if (!accepts) fail("the window does not take WM_DELETE_WINDOW");
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event)) fail("cannot send the request");
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

// The same switch as `xset r on` / `xset r off`, without needing that package.
int autorepeat(const char* mode) {
    Display* display = openDisplay();
    if (mode) {
        XKeyboardControl control{};
        if (std::strcmp(mode, "on") == 0) {
            control.auto_repeat_mode = AutoRepeatModeOn;
        } else if (std::strcmp(mode, "off") == 0) {
            control.auto_repeat_mode = AutoRepeatModeOff;
        } else {
            fail(std::string("autorepeat takes on or off, not '") + mode + "'");
        }
        XChangeKeyboardControl(display, KBAutoRepeatMode, &control);
        XSync(display, False);
    }
    XKeyboardState state{};
    XGetKeyboardControl(display, &state);
    std::printf("%s\n", state.global_auto_repeat == AutoRepeatModeOn ? "on" : "off");
    XCloseDisplay(display);
    return 0;
}

Picture readPicture(const char* file) {
    FILE* in = std::fopen(file, "rb");
    if (!in) fail(std::string("cannot read ") + file + ": " + std::strerror(errno));
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) fail(std::string(file) + " is not a whole PNG picture");
    png_init_io(png, in);
    png_read_info(png, info);
    Picture picture;
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    picture.indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (picture.indexed) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        for (int i = 0; i < count; ++i) {
            picture.palette.push_back(packRgb(colours[i].red, colours[i].green, colours[i].blue));
        }
        png_set_packing(png);
    } else {
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
    }
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    int channels = png_get_channels(png, info);
    std::vector<png_byte> row(rowBytes);
    picture.values.resize(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < picture.width; ++x) {
            const png_byte* p = row.data() + static_cast<size_t>(x) * channels;
            picture.values[static_cast<size_t>(y) * picture.width + x] =
                picture.indexed ? p[0] : packRgb(p[0], p[1], p[2]);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return picture;
}

// The value the picture shows at the centre of screen pixel (x, y).
uint32_t screenPixel(const Picture& picture, int x, int y) {
    int px = static_cast<int>((x + 0.5) * picture.width / SCREEN_WIDTH);
    int py = static_cast<int>((y + 0.5) * picture.height / SCREEN_HEIGHT);
    return picture.values[static_cast<size_t>(py) * picture.width + px];
}

uint32_t screenColour(const Picture& picture, int x, int y) {
    uint32_t value = screenPixel(picture, x, y);
    if (!picture.indexed) return value;
    return value < picture.palette.size() ? picture.palette[value] : 0;
}

int share(const char* file, const char* indexText) {
    Picture picture = readPicture(file);
    if (!picture.indexed) fail(std::string(file) + " holds colours, not palette indices");
    auto index = static_cast<uint32_t>(parseNumber(indexText, "palette index"));
    long count = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) count += screenPixel(picture, x, y) == index;
    }
    std::printf("%ld\n", count * 100 / (long{SCREEN_WIDTH} * SCREEN_HEIGHT));
    return 0;
}

int box(const char* file, char** corners) {
    Picture picture = readPicture(file);
    int left = static_cast<int>(parseNumber(corners[0], "left"));
    int top = static_cast<int>(parseNumber(corners[1], "top"));
    int right = static_cast<int>(parseNumber(corners[2], "right"));
    int bottom = static_cast<int>(parseNumber(corners[3], "bottom"));
    if (left < 0 || top < 0 || right >= SCREEN_WIDTH || bottom >= SCREEN_HEIGHT || left > right ||
        top > bottom) {
        fail("the region must lie within the 320x200 screen");
    }
    std::map<uint32_t, long> counts;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) ++counts[screenColour(picture, x, y)];
    }
    uint32_t background = 0;
    long most = -1;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            background = colour;
            most = count;
        }
    }
    int x0 = right + 1, y0 = bottom + 1, x1 = -1, y1 = -1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            if (screenColour(picture, x, y) == background) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) {
        std::printf("none\n");
    } else {
        std::printf("%d %d %d %d\n", x0, y0, x1, y1);
    }
    return 0;
}

int differ(const char* windowFile, const char* screenFile) {
    Picture window = readPicture(windowFile);
    Picture screen = readPicture(screenFile);
    long count = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            count += screenColour(window, x, y) != screenColour(screen, x, y);
    }
    std::printf("%ld\n", count);
    return 0;
}

// Screen pixels of SCREEN that the rectangle of PICTURE, read as a 320x200 picture, shows in
// another colour.
int differIn(const char* pictureFile, const char* screenFile, char** rect) {
    Picture whole = readPicture(pictureFile);
    Picture screen = readPicture(screenFile);
    const int left = static_cast<int>(parseNumber(rect[0], "x"));
    const int top = static_cast<int>(parseNumber(rect[1], "y"));
    const int width = static_cast<int>(parseNumber(rect[2], "width"));
    const int height = static_cast<int>(parseNumber(rect[3], "height"));
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > whole.width ||
        top + height > whole.height) {
        fail("the part lies outside the picture");
    }
    Picture part;
    part.width = width;
    part.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            part.values.push_back(
                whole.values[static_cast<size_t>(top + y) * whole.width + left + x]);
        }
    }
    long count = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            count += screenColour(part, x, y) != screenColour(screen, x, y);
    }
    std::printf("%ld\n", count);
    return 0;
}

int black(const char* file, char** rect) {
    Picture picture = readPicture(file);
    const int left = static_cast<int>(parseNumber(rect[0], "x"));
    const int top = static_cast<int>(parseNumber(rect[1], "y"));
    const int width = static_cast<int>(parseNumber(rect[2], "width"));
    const int height = static_cast<int>(parseNumber(rect[3], "height"));
    long count = 0;
    for (int y = std::max(top, 0); y < std::min(top + height, picture.height); ++y) {
        for (int x = std::max(left, 0); x < std::min(left + width, picture.width); ++x) {
            count += picture.values[static_cast<size_t>(y) * picture.width + x] != 0;
        }
    }
    std::printf("%ld\n", count);
    return 0;
}

int unfocus() {
    Display* display = openDisplay();
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

int icon(const char* windowText, const char* file) {
    Display* display = openDisplay();
    XSetErrorHandler(reportXError);
    Window window = parseWindow(windowText);
    Atom property = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) != Success ||
        !data || format != 32 || count < 2) {
        fail("the window has no icon");
    }
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    Picture picture;
    picture.width = static_cast<int>(values[0]);
    picture.height = static_cast<int>(values[1]);
    if (count < 2 + static_cast<unsigned long>(picture.width) * picture.height) {
        fail("the window's icon is cut short");
    }
    for (int i = 0; i < picture.width * picture.height; ++i) {
        const auto argb = static_cast<uint32_t>(values[2 + i]);
        const uint32_t alpha = argb >> 24;
        auto over = [&](int shift) {
            const uint32_t c = (argb >> shift) & 0xFF;
            return (c * alpha + 255 * (255 - alpha)) / 255;
        };
        picture.values.push_back(packRgb(over(16), over(8), over(0)));
    }
    XFree(data);
    XCloseDisplay(display);
    writeRgbPng(file, picture);
    std::printf("%d %d\n", picture.width, picture.height);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "capture" && argc == 4) return capture(argv[2], argv[3]);
    if (command == "close" && argc == 3) return requestClose(argv[2]);
    if (command == "autorepeat" && argc <= 3) return autorepeat(argc == 3 ? argv[2] : nullptr);
    if (command == "share" && argc == 4) return share(argv[2], argv[3]);
    if (command == "box" && argc == 7) return box(argv[2], argv + 3);
    if (command == "differ" && argc == 4) return differ(argv[2], argv[3]);
    if (command == "differ-in" && argc == 8) return differIn(argv[2], argv[3], argv + 4);
    if (command == "black" && argc == 7) return black(argv[2], argv + 3);
    if (command == "unfocus" && argc == 2) return unfocus();
    if (command == "icon" && argc == 4) return icon(argv[2], argv[3]);
    fail(
        "usage: window_probe capture WINDOW FILE.png | close WINDOW | autorepeat [on|off] | "
        "share PICTURE.png INDEX | box PICTURE.png L T R B | differ WINDOW.png SCREEN.png | "
        "differ-in PICTURE.png SCREEN.png X Y W H | black PICTURE.png X Y W H | unfocus | "
        "icon WINDOW FILE.png");
}
