// The display-server code of the windowing layer, straight on libwayland-client and Xlib. SDL loads
// both libraries by name at run time; linked here, they are the same instances SDL uses, so the
// handlers set here see SDL's connections too, and SDL's own connections can be asked directly.
#include "platform/window/sdl/display_server.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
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

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// What the X server DISPLAY names says to a connection.
struct X11Answer {
    enum Kind { kAnswers, kNoServer, kRefused, kSilent, kNoDescriptors } kind = kNoServer;
    std::string reason;  // the server's, when it refused; what ran out, for kNoDescriptors
};

// A child that could not connect for want of file descriptors ends with one of these statuses:
// the process's own limit reached, or the system's.
constexpr int kChildAtProcessLimit = 3;
constexpr int kChildAtSystemLimit = 4;

// The words for a step that failed for want of file descriptors, naming the process's limit when
// that is the one reached; empty for any other error.
std::string DescriptorShortage(int error) {
    if (error == ENFILE) return "too many open files in the system";
    if (error != EMFILE) return {};
    std::string words = "too many open files";
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        words += " (this process may have " + std::to_string(limit.rlim_cur) + " open: ulimit -n)";
    }
    return words;
}

// Xlib prints the reason a server gives for refusing a connection on standard error and returns
// no display, and XOpenDisplay waits for the server without a time limit. So the connection is
// tried in a child process, whose standard error comes back through a pipe, and given
// kAnswerLimitMs. Called before SDL or anything else starts a thread, so the child may use Xlib.
X11Answer AskX11Server(const char* name) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (std::string shortage = DescriptorShortage(errno); !shortage.empty()) {
            return {X11Answer::kNoDescriptors, std::move(shortage)};
        }
        return {X11Answer::kAnswers, {}};  // SDL is to find out
    }
    const pid_t child = fork();
    if (child == 0) {
        // With the pipe's other descriptors closed the child holds what the program will hold
        // when SDL connects, so that a connection short of descriptors fails here as it would
        // there, and says so.
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        for (int request : {SIGINT, SIGTERM, SIGHUP}) std::signal(request, SIG_DFL);
        if (XOpenDisplay(name) != nullptr) _exit(0);
        _exit(errno == EMFILE ? kChildAtProcessLimit : errno == ENFILE ? kChildAtSystemLimit : 1);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return {X11Answer::kAnswers, {}};
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    std::string said;
    bool ended = false;
    while (!ended) {
        const int left = MsLeft(deadline);
        if (left == 0) break;
        pollfd readable{fds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[512];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) ended = true;
        if (got > 0 && said.size() < 4096) said.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) return {X11Answer::kSilent, {}};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {X11Answer::kAnswers, {}};
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (said.empty() && (code == kChildAtProcessLimit || code == kChildAtSystemLimit)) {
        // The child inherited the program's limit and descriptors: the program is short too.
        return {X11Answer::kNoDescriptors,
                DescriptorShortage(code == kChildAtProcessLimit ? EMFILE : ENFILE)};
    }
    // Xlib's own words, one line: its lines joined, its "Xlib: " prefixes dropped.
    std::string reason;
    std::size_t start = 0;
    while (start < said.size()) {
        std::size_t end = said.find_first_of("\r\n", start);
        if (end == std::string::npos) end = said.size();
        std::string_view line(said.data() + start, end - start);
        if (line.substr(0, 6) == "Xlib: ") line.remove_prefix(6);
        while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.remove_suffix(1);
        if (!line.empty()) {
            if (!reason.empty()) reason += "; ";
            reason += line;
        }
        start = end + 1;
    }
    if (reason.empty()) return {X11Answer::kNoServer, {}};
    return {X11Answer::kRefused, reason};
}

void NoteDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

constexpr wl_callback_listener kDoneListener = {NoteDone};

// wl_display_roundtrip, with a time limit: false when the compositor did not answer within it or
// the connection failed (then error is set too).
bool RoundTripWithin(wl_display* display, Clock::time_point deadline, bool& failed) {
    failed = false;
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    if (callback == nullptr) {
        failed = true;
        return false;
    }
    wl_callback_add_listener(callback, &kDoneListener, &done);
    const int fd = wl_display_get_fd(display);
    while (!done) {
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) break;
            continue;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            break;
        }
        pollfd readable{fd, POLLIN, 0};
        const int left = MsLeft(deadline);
        const int ready = left > 0 ? poll(&readable, 1, left) : 0;
        if (ready < 0 && errno == EINTR) {
            wl_display_cancel_read(display);
            continue;
        }
        if (ready <= 0) {
            wl_display_cancel_read(display);
            wl_callback_destroy(callback);
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) break;
    }
    wl_callback_destroy(callback);
    failed = !done;
    return done;
}

// The first driver of SDL_VIDEODRIVER's list is "x11".
bool X11AskedFor() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked == nullptr) return false;
    const std::string_view list(asked);
    const std::string_view first = list.substr(0, list.find(','));
    return first.size() == 3 && SDL_strncasecmp(first.data(), "x11", 3) == 0;
}

// Whether DISPLAY names a screen other than the X server's first (":0.1", "host:0.2").
bool NamesLaterScreen(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::size_t dot = name.find('.', colon);
    if (dot == std::string_view::npos) return false;
    const std::string_view screen = name.substr(dot + 1);
    return screen.find_first_not_of('0') != std::string_view::npos;
}

std::string WithinLimit() { return std::to_string(kAnswerLimitMs / 1000) + " s"; }

}  // namespace

DriverChoice ChooseDriver() {
    const bool waylandAsked = WaylandAskedFor();
    if (DriverAskedFor() && !waylandAsked && !X11AskedFor()) return {};
    if (!waylandAsked) {
        const char* x11 = std::getenv("DISPLAY");
        if (x11 != nullptr && *x11 != '\0') {
            const X11Answer answer = AskX11Server(x11);
            switch (answer.kind) {
                case X11Answer::kAnswers:
                    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
                    // SDL's RandR code lists every screen's outputs, screen 0's first, and finds a
                    // window's display by its position, which is (0, 0) on every screen, so each
                    // window goes to screen 0. Without RandR it lists the named screen alone, and
                    // the layer reads the monitors from RandR itself.
                    if (NamesLaterScreen(x11)) SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
                    return {};
                case X11Answer::kRefused:
                    return {.failure = std::string("display ") + x11 +
                                       ": the X server refused the connection: " + answer.reason};
                case X11Answer::kSilent:
                    return {.failure = std::string("display ") + x11 +
                                       ": the X server did not answer within " + WithinLimit()};
                case X11Answer::kNoDescriptors:
                    return {.failure = std::string("display ") + x11 +
                                       ": cannot connect to the X server: " + answer.reason};
                case X11Answer::kNoServer:
                    break;
            }
        }
        if (X11AskedFor()) return {};  // SDL says why in its own words
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* named = std::getenv("WAYLAND_DISPLAY");
    const bool socketNamed = std::getenv("WAYLAND_SOCKET") != nullptr ||
                             (named != nullptr && named[0] == '/');
    if (waylandAsked && (runtime == nullptr || *runtime == '\0') && !socketNamed) {
        return {.failure = "no display: SDL_VIDEODRIVER asks for Wayland, and XDG_RUNTIME_DIR is not "
                           "set, so no compositor's socket can be found"};
    }
    switch (ProbeWaylandSeat()) {
        case WaylandSeat::kSilent:
            return {.failure = "display " + WaylandDisplayName() +
                               ": the Wayland compositor did not answer within " + WithinLimit()};
        case WaylandSeat::kNoSeat:
            return {.failure = "display " + WaylandDisplayName() +
                               ": the Wayland compositor offers no seat, so no key or click could "
                               "reach the program"};
        case WaylandSeat::kNoCompositor:
            if (waylandAsked) {
                return {.failure = "no display: SDL_VIDEODRIVER asks for Wayland, and no compositor "
                                   "answers at " + WaylandDisplayName()};
            }
            return {};
        case WaylandSeat::kSeat:
            return {.failure = {}, .wayland = true};
        case WaylandSeat::kNotAsked:
            return {};
    }
    return {};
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

DesktopWatch::DesktopWatch(SDL_Window* window) { Renew(window); }

void DesktopWatch::Renew(SDL_Window* window) {
    const X11Window x11 = X11WindowOf(window);
    if (x11.display == nullptr) return;
    display_ = x11.display;
    root_ = DefaultRootWindow(display_);
    // Made when no window manager has announced itself yet, so that the first one is noticed.
    checkAtom_ = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // A client has one event mask per window: the watch's events are added to SDL's own on the
    // root (its property changes).
    XWindowAttributes attributes;
    long mask = 0;
    if (XGetWindowAttributes(display_, root_, &attributes) != 0) mask = attributes.your_event_mask;
    XSelectInput(display_, root_, mask | PropertyChangeMask | StructureNotifyMask);
    int errorBase = 0;
    if (XRRQueryExtension(display_, &randrEvents_, &errorBase)) {
        // SDL's own RandR mask on the root is the outputs' changes, kept among these.
        XRRSelectInput(display_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                                            RROutputChangeNotifyMask);
    } else {
        randrEvents_ = -1;
    }
    checkWindow_ = 0;
    WatchCheckWindow();
}

void DesktopWatch::WatchCheckWindow() {
    // The window may be gone already (a manager killed leaves the property behind).
    const ProbeErrors probe(display_);
    const Window check = SupportingWmCheck(display_, root_, checkAtom_);
    if (check != 0 && check != checkWindow_) {
        XSelectInput(display_, check, StructureNotifyMask | PropertyChangeMask);
    }
    checkWindow_ = check;
}

bool DesktopWatch::Changed(const SDL_Event& event) {
    if (display_ == nullptr || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    switch (x.type) {
        case PropertyNotify:
            if (x.xproperty.atom != checkAtom_) return false;
            if (x.xproperty.window == root_) {
                WatchCheckWindow();
                return true;
            }
            return checkWindow_ != 0 && x.xproperty.window == checkWindow_;
        case DestroyNotify:
            if (checkWindow_ == 0 || x.xdestroywindow.window != checkWindow_) return false;
            checkWindow_ = 0;
            return true;
        case ConfigureNotify:
            return x.xconfigure.window == root_;
        default:
            return randrEvents_ >= 0 && (x.type == randrEvents_ + RRScreenChangeNotify ||
                                         x.type == randrEvents_ + RRNotify);
    }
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
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    bool seat = false;
    bool answered = false;
    bool failed = true;
    wl_registry* registry = wl_display_get_registry(display);
    if (registry != nullptr) {
        wl_registry_add_listener(registry, &kSeatListener, &seat);
        // Every global is announced before the round trip's reply.
        answered = RoundTripWithin(display, deadline, failed);
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    if (!answered) return failed ? WaylandSeat::kNoCompositor : WaylandSeat::kSilent;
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

CompositorWatch::CompositorWatch(std::string program)
    : program_(std::move(program)), thread_([this] { Watch(); }) {}

CompositorWatch::~CompositorWatch() {
    SetupDone();
    thread_.join();
}

void CompositorWatch::SetupDone() {
    {
        const std::lock_guard<std::mutex> lock(lock_);
        done_ = true;
    }
    wake_.notify_one();
}

void CompositorWatch::Watch() {
    std::unique_lock<std::mutex> lock(lock_);
    constexpr auto kLookEvery = std::chrono::milliseconds(kAnswerLimitMs / 2);
    while (!wake_.wait_for(lock, kLookEvery, [this] { return done_; })) {
        lock.unlock();
        const bool silent = ProbeWaylandSeat() == WaylandSeat::kSilent;
        lock.lock();
        if (silent && !done_) {
            std::fprintf(stderr, "%s: display %s: the Wayland compositor did not answer within %s\n",
                         program_.c_str(), WaylandDisplayName().c_str(), WithinLimit().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
}

void EndOnLostX11Connection(const std::string& program) {
    std::snprintf(gProgram, sizeof gProgram, "%s", program.c_str());
    XSetIOErrorHandler(EndProcessOnLostConnection);
}

}  // namespace window
