// Time from start to the first picture shown: starts a program, watches the X display for its
// window (the latest one mapped) and reads its pixels every 2 ms until one is not black, then ends
// the program. Built and run by bench/report.sh (not part of grall_bench, hence .cc).
//
//   first_picture COMMAND [ARGS...]   prints "WINDOW_MS PICTURE_MS", both from the start
//
// Exit status 0, or 1 with one line when no window or no picture came within 30 s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;  // a window read before it is mapped, or after it is gone
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool showsAnything(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    bool any = false;
    for (int y = 0; y < image->height && !any; y += 2) {
        for (int x = 0; x < image->width && !any; x += 2) any = XGetPixel(image, x, y) != 0;
    }
    XDestroyImage(image);
    return any;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_picture COMMAND [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_picture: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreXErrors);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    Window window = 0;
    double windowMs = -1, pictureMs = -1;
    while (pictureMs < 0 && millisecondsSince(start) < 30000) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // SDL may make its window anew for the renderer it chooses: the latest one counts.
            if (event.type == MapNotify) {
                window = event.xmap.window;
                if (windowMs < 0) windowMs = millisecondsSince(start);
            }
            if (event.type == DestroyNotify && event.xdestroywindow.window == window) window = 0;
        }
        if (window && showsAnything(display, window)) pictureMs = millisecondsSince(start);
        if (waitpid(child, nullptr, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (pictureMs < 0) {
        std::fprintf(stderr, "first_picture: %s\n",
                     window ? "the window stayed black" : "no window came");
        return 1;
    }
    std::printf("%.1f %.1f\n", windowMs, pictureMs);
    return 0;
}
