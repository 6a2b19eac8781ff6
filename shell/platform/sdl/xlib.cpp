#include "shell/platform/sdl/xlib.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

namespace {

struct XGuard {
    Display* display = nullptr;
    Window window = 0;
    bool ignoring = false;
    std::string fault;
};

XGuard xGuard;
// Xlib's handler of a lost connection, put back by releaseXConnection.
XIOErrorHandler previousLoss = nullptr;
bool lossGuarded = false;

// From inside Xlib, which must never be returned to: the line, then the end, with no destructor
// and no atexit handler run (they would close the window over the dead connection). The outputs
// of the run (record, trace, digests) are written through line by line, and a save of the
// settings never runs inside Xlib, so nothing is left half written.
int connectionLost(Display*) {
    static constexpr char LINE[] = "grall: the display connection was lost\n";
    ssize_t written = write(STDERR_FILENO, LINE, sizeof LINE - 1);
    (void)written;
    _exit(1);
}

int rememberError(Display* display, XErrorEvent* error) {
    XGuard& g = xGuard;
    if (g.ignoring || !g.fault.empty()) return 0;
    if (error->resourceid == g.window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        g.fault = "the window was destroyed by another program";
        return 0;
    }
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    g.fault = std::string("X error on the display: ") + text + " (request " +
              std::to_string(error->request_code) + "." + std::to_string(error->minor_code) + ")";
    return 0;
}

int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

// A window property of one window id, or 0.
Window windowProperty(Display* display, Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (type == XA_WINDOW && format == 32 && count == 1) {
            value = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        }
        XFree(data);
    }
    return value;
}

}  // namespace

void guardXConnection(SDL_Window* window) {
    xGuard = XGuard{};
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XGuard& g = xGuard;
    g.display = info.info.x11.display;
    g.window = info.info.x11.window;
    XSetErrorHandler(rememberError);
    guardXConnectionLoss();
    // The window's destruction by another client comes as an X event, DestroyNotify.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void guardXConnectionLoss() {
    if (lossGuarded) return;
    previousLoss = XSetIOErrorHandler(connectionLost);
    lossGuarded = true;
}

void ignoreXErrors() {
    xGuard.ignoring = true;
}

void syncXConnection() {
    if (xGuard.display) XSync(xGuard.display, False);
}

void releaseXConnection() {
    // SDL has put back the error handler it found, closing the display.
    if (lossGuarded) XSetIOErrorHandler(previousLoss);
    lossGuarded = false;
    xGuard = XGuard{};
}

std::string xConnectionFault() {
    return xGuard.fault;
}

void noteXEvent(const SDL_SysWMmsg& message) {
    XGuard& g = xGuard;
    if (message.subsystem != SDL_SYSWM_X11 || !g.display || !g.fault.empty()) return;
    const XEvent& event = message.msg.x11.event;
    if (event.type == DestroyNotify && event.xdestroywindow.window == g.window) {
        g.fault = "the window was destroyed by another program";
    }
}

int xConnectionSocket() {
    return xGuard.display ? ConnectionNumber(xGuard.display) : -1;
}

bool xEventsQueued() {
    return xGuard.display && XEventsQueued(xGuard.display, QueuedAlready) > 0;
}

bool windowManagerRunning() {
    XGuard& g = xGuard;
    if (!g.display) return true;
    Atom check = XInternAtom(g.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    // The window the manager names must name itself too; a stale one left by a manager that
    // ended is gone, and asking it is an error to ignore, not a fault.
    XSync(g.display, False);
    XErrorHandler ours = XSetErrorHandler(ignoreError);
    const Window named = windowProperty(g.display, DefaultRootWindow(g.display), check);
    const bool running = named != 0 && windowProperty(g.display, named, check) == named;
    XSync(g.display, False);
    XSetErrorHandler(ours);
    return running;
}

#else

void guardXConnection(SDL_Window*) {}
void guardXConnectionLoss() {}
void ignoreXErrors() {}
void syncXConnection() {}
void releaseXConnection() {}
std::string xConnectionFault() {
    return {};
}
void noteXEvent(const SDL_SysWMmsg&) {}
int xConnectionSocket() {
    return -1;
}
bool xEventsQueued() {
    return false;
}
bool windowManagerRunning() {
    return true;
}

#endif
