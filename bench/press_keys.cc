// Presses keys in the game's window as a keyboard would (XTest), at moments spread over the
// frame, and prints when each press left for the X server, so that the report can set it beside
// the moment the key reached the game's keyboard buffer. Built and run by bench/report.sh.
//
//   press_keys COUNT INTERVAL_MS KEYSYM [KEYSYM...]
//
// Finds the window named "Grall", gives it the keyboard, then COUNT times: waits INTERVAL_MS
// plus a part of a tick that moves on every press, presses the next KEYSYM of the list (in
// turn), prints the moment in nanoseconds of the steady clock (CLOCK_MONOTONIC), and lets go of
// it 30 ms later. Exit status 0, or 1 with one line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Window findGrall(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool found = std::strcmp(name, "Grall") == 0;
        XFree(name);
        if (found) return window;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = findGrall(display, children[i]);
        if (children) XFree(children);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: press_keys COUNT INTERVAL_MS KEYSYM [KEYSYM...]\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int intervalMs = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "press_keys: cannot open the display\n");
        return 1;
    }
    std::vector<KeyCode> keys;
    for (int i = 3; i < argc; ++i) {
        const KeySym sym = XStringToKeysym(argv[i]);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (!code) {
            std::fprintf(stderr, "press_keys: no key for '%s'\n", argv[i]);
            return 1;
        }
        keys.push_back(code);
    }
    Window window = 0;
    for (int tries = 0; tries < 300 && !window; ++tries) {
        window = findGrall(display, DefaultRootWindow(display));
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!window) {
        std::fprintf(stderr, "press_keys: no window named Grall\n");
        return 1;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    // Each press lands at another point of the 54.9 ms tick: 7.3 ms further on every time.
    constexpr int PHASE_STEP_US = 7300, TICK_US = 54925;
    for (int i = 0; i < count; ++i) {
        const int phaseUs = (i * PHASE_STEP_US) % TICK_US;
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs) +
                                    std::chrono::microseconds(phaseUs));
        const KeyCode key = keys[static_cast<size_t>(i) % keys.size()];
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XFlush(display);
        const auto sent =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count();
        std::printf("%lld\n", static_cast<long long>(sent));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
    }
    XCloseDisplay(display);
    return 0;
}
