// The display-server code of the windowing layer, straight on libwayland-client and Xlib. SDL loads
// both libraries by name at run time; linked here, they are the same instances SDL uses, so the
// handlers set here see SDL's connections too, and SDL's own connections can be asked directly.
#include "platform/window/sdl/display_server.h"

#include <SDL.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/window/form_host.h"

// Last: Xlib's macros (None, Bool, Status, ...) should reach nothing above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace window {
namespace {

// Kept for WaylandConnectionLost; libwayland may log from any thread that uses a connection.
std::mutex gWaylandMessageLock;
char gLastWaylandMessage[256] = "";

void KeepWaylandMessage(const char* format, va_list args) {
    const std::lock_guard<std::mutex> lock(gWaylandMessageLock);
    std::vsnprintf(gLastWaylandMessage, sizeof gLastWaylandMessage, format, args);
    const std::size_t length = std::strlen(gLastWaylandMessage);
    if (length > 0 && gLastWaylandMessage[length - 1] == '\n') gLastWaylandMessage[length - 1] = '\0';
}

std::string LastWaylandMessage() {
    const std::lock_guard<std::mutex> lock(gWaylandMessageLock);
    return gLastWaylandMessage;
}

void NoteGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
}

void IgnoreGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kSeatListener = {NoteGlobal, IgnoreGlobalRemoved};

// The handler has nowhere to return to (see EndOnLostX11Connection), so it holds the program's name
// in storage of its own.
char gProgram[64] = "";

int EndProcessOnLostConnection(Display* display) {
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    const std::string line = std::string("display ") +
                             (name != nullptr && *name != '\0' ? name : "(unnamed)") +
                             ": connection lost";
    std::_Exit(ReportDisplayLost(gProgram, line));
}

// SDL's drivers that draw nowhere. When no X11 or Wayland server answers, SDL falls back to one of
// them on its own.
bool DrawsNowhere(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

bool DriverAskedFor() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);  // the environment variable, too
    return asked != nullptr && *asked != '\0';
}

// The first driver of SDL_VIDEODRIVER's list is "wayland".
bool WaylandAskedFor() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked == nullptr) return false;
    const std::string_view list(asked);
    const std::string_view first = list.substr(0, list.find(','));
    return first.size() == 7 && SDL_strncasecmp(first.data(), "wayland", 7) == 0;
}

// SDL's X11 connection and window, when the window is on an X server.
struct X11Window {
    Display* display = nullptr;
    Window window = 0;
};

X11Window X11WindowOf(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return {info.info.x11.display, info.info.x11.window};
    }
#else
    (void)window;
#endif
    return {};
}

// Errors of the requests made between XSync calls under a ProbeErrors, which a probe of a window
// that may be gone expects; Xlib's default handler would end the process over them.
int gProbeError = 0;

int NoteProbeError(Display*, XErrorEvent* error) {
    gProbeError = error->error_code;
    return 0;
}

class ProbeErrors {
public:
    explicit ProbeErrors(Display* display) : display_(display) {
        XSync(display_, False);
        gProbeError = 0;
        previous_ = XSetErrorHandler(NoteProbeError);
    }
    ~ProbeErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ProbeErrors(const ProbeErrors&) = delete;
    ProbeErrors& operator=(const ProbeErrors&) = delete;

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// The window that window's _NET_SUPPORTING_WM_CHECK property names, or 0 when it has none or the
// window does not exist.
Window SupportingWmCheck(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return named;
}

}  // namespace

SeatCheck KeepOffSeatlessCompositor() {
    if (DriverAskedFor() && !WaylandAskedFor()) return {};
    if (ProbeWaylandSeat() != WaylandSeat::kNoSeat) return {};
    const char* x11 = std::getenv("DISPLAY");
    if (!WaylandAskedFor() && x11 != nullptr && *x11 != '\0') {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        return {.failure = {}, .x11Instead = true};
    }
    return {.failure = "display " + WaylandDisplayName() +
                       ": the Wayland compositor offers no seat, so no key or click could reach "
                       "the program"};
}

std::string DriverFailure(const char* driver) {
    if (!DrawsNowhere(driver)) return {};
    // A program started that way would run with nothing on any screen.
    constexpr char kInstead[] = "; lesson01-capture writes frames without a display";
    if (DriverAskedFor()) {
        return std::string("display: the \"") + driver + "\" video driver shows nothing" + kInstead;
    }
    return std::string("no display: no X11 or Wayland display answered (SDL fell back to its \"") +
           driver + "\" driver, which shows nothing)" + kInstead;
}

void FixFrame(SDL_Window* window) {
    const X11Window x11 = X11WindowOf(window);
    if (x11.display == nullptr) return;
    // The Motif hints record: flags, functions, decorations, input mode, status. openbox, for one,
    // keeps its buttons whatever the hints say; SDL has no call for them.
    constexpr long kHasFunctions = 1, kHasDecorations = 2;
    constexpr long kFunctionMove = 4, kFunctionClose = 32;
    constexpr long kDecorationBorder = 2, kDecorationTitle = 8;
    long hints[5] = {kHasFunctions | kHasDecorations, kFunctionMove | kFunctionClose,
                     kDecorationBorder | kDecorationTitle, 0, 0};
    const Atom property = XInternAtom(x11.display, "_MOTIF_WM_HINTS", False);
    if (property != None) {
        XChangeProperty(x11.display, x11.window, property, property, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(hints), 5);
    }
}

bool WindowManagerRuns(SDL_Window* window) {
    const X11Window x11 = X11WindowOf(window);
    if (x11.display == nullptr) return true;
    // A window manager that has gone leaves its property on the root behind, naming a window that
    // no longer exists; a live one names a window whose own property names itself.
    const Atom property = XInternAtom(x11.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (property == None) return false;
    const ProbeErrors probe(x11.display);
    const Window root = DefaultRootWindow(x11.display);
    const Window check = SupportingWmCheck(x11.display, root, property);
    return check != 0 && SupportingWmCheck(x11.display, check, property) == check;
}

bool MonitorBounds(SDL_Window* window, SDL_Rect& bounds) {
    const X11Window x11 = X11WindowOf(window);
    if (x11.display == nullptr) return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(x11.display, &eventBase, &errorBase) ||
        !XRRQueryVersion(x11.display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
        return false;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x11.display, x11.window, &attributes) == 0) return false;
    const Window root = DefaultRootWindow(x11.display);
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(x11.display, x11.window, root, 0, 0, &left, &top, &child);
    const int right = left + attributes.width;
    const int bottom = top + attributes.height;

    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(x11.display, root, True, &count);
    if (monitors == nullptr) return false;
    long best = -1;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        const long width = std::max(0, std::min(right, monitor.x + monitor.width) -
                                           std::max(left, monitor.x));
        const long height = std::max(0, std::min(bottom, monitor.y + monitor.height) -
                                            std::max(top, monitor.y));
        if (width * height > best) {
            best = width * height;
            bounds = {monitor.x, monitor.y, monitor.width, monitor.height};
        }
    }
    XRRFreeMonitors(monitors);
    return best >= 0;
}

void FocusWithoutWindowManager(SDL_Window* window) {
    const X11Window x11 = X11WindowOf(window);
    if (x11.display == nullptr) return;
    // Focus can be given only to a viewable window: a window SDL has not mapped yet is an error,
    // which the probe keeps from ending the process.
    const ProbeErrors probe(x11.display);
    XSetInputFocus(x11.display, x11.window, RevertToParent, CurrentTime);
}

bool SizeDiffersFromServer(SDL_Window* window) {
    const X11Window x11 = X11WindowOf(window);
    if (x11.display == nullptr) return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x11.display, x11.window, &attributes) == 0) return false;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    return width != attributes.width || height != attributes.height;
}

bool WindowUnmapped(SDL_Window* window) {
    const X11Window x11 = X11WindowOf(window);
    if (x11.display == nullptr) return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x11.display, x11.window, &attributes) == 0) return false;
    return attributes.map_state == IsUnmapped;
}

wl_display* WaylandConnection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND) {
        return info.info.wl.display;
    }
#else
    (void)window;
#endif
    return nullptr;
}

void QuietWaylandLog() { wl_log_set_handler_client(KeepWaylandMessage); }

WaylandSeat ProbeWaylandSeat() {
    // A connection handed over in WAYLAND_SOCKET can be taken only once (libwayland clears the
    // variable), and it is SDL's to take; such a compositor is not asked.
    if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket != nullptr && *socket != '\0') {
        return WaylandSeat::kNotAsked;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return WaylandSeat::kNoCompositor;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    bool answered = false;
    if (registry != nullptr) {
        wl_registry_add_listener(registry, &kSeatListener, &seat);
        // Every global is announced before the round trip's reply.
        answered = wl_display_roundtrip(display) >= 0;
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    if (!answered) return WaylandSeat::kNoCompositor;
    return seat ? WaylandSeat::kSeat : WaylandSeat::kNoSeat;
}

std::string WaylandDisplayName() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0' ? name : "wayland-0";
}

std::string WaylandConnectionLost(wl_display* display) {
    const int error = wl_display_get_error(display);
    if (error == 0) return {};
    std::string line = "display " + WaylandDisplayName() + ": ";
    if (error == EPROTO) {
        // libwayland has logged the compositor's own words: "interface@id: error code: message".
        line += "the compositor ended the connection over a protocol error";
        const std::string message = LastWaylandMessage();
        if (!message.empty()) line += " (" + message + ")";
    } else {
        line += "connection lost";
    }
    return line;
}

WaylandWatch::WaylandWatch(wl_display* display, std::string program)
    : display_(display), program_(std::move(program)), thread_([this] { Watch(); }) {}

WaylandWatch::~WaylandWatch() {
    {
        const std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

std::string WaylandWatch::TakeLoss() {
    std::string line = WaylandConnectionLost(display_);
    if (line.empty()) return line;
    std::unique_lock<std::mutex> lock(lock_);
    // The watch reported first and is ending the process; nothing more may be printed.
    wake_.wait(lock, [this] { return reporter_ != Reporter::kWatch; });
    reporter_ = Reporter::kLayer;
    return line;
}

void WaylandWatch::Watch() {
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
        wake_.wait_for(lock, 50ms);
        if (stopping_) return;
        const std::string line = WaylandConnectionLost(display_);
        if (line.empty()) continue;
        if (reporter_ == Reporter::kNobody) {
            reporter_ = Reporter::kWatch;
            std::_Exit(ReportDisplayLost(program_.c_str(), line));
        }
        // The layer reports it and ends the run, giving the window up as far as the dead
        // connection allows; should SDL spin on the way, the process ends here.
        if (!wake_.wait_for(lock, 1s, [this] { return stopping_; })) std::_Exit(kDisplayLostStatus);
        return;
    }
}

void EndOnLostX11Connection(const std::string& program) {
    std::snprintf(gProgram, sizeof gProgram, "%s", program.c_str());
    XSetIOErrorHandler(EndProcessOnLostConnection);
}

}  // namespace window
