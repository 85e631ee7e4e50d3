// What the windowing layer asks of the display servers themselves, below SDL, in one place: which
// of SDL's video drivers to run on (X11 when it answers, none that shows nothing, no compositor
// without a seat, every wait bounded), the X11 window hints and screen, whether an X window manager
// runs and what to do without one, whether the window is mapped, and the ways a lost display ends
// the run, each reported by ReportDisplayLost.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct wl_display;
struct _XDisplay;

namespace window {

// --- The driver choice.

// Before SDL_Init, which would wait on a display server without a time limit: X11 when DISPLAY
// names a server that answers, and then nothing asks Wayland; else the Wayland compositor, asked
// whether it offers a seat (SDL 2.26's Wayland driver crashes in SDL_Init, setting up the mouse, on
// a compositor without one, and without a seat no key or click could reach the program anyway).
// Each display server is given kAnswerLimitMs to answer. A set-up that cannot go on gets its line
// in failure: an X server that refuses the connection (with the server's reason) or does not
// answer, a compositor that does not answer or offers no seat, a Wayland asked for that cannot be
// reached. Otherwise SDL's driver list is left as it was, or set to the one that answered.
struct DriverChoice {
    std::string failure;  // set-up fails with this line
    bool wayland = false;  // SDL is to run on the Wayland compositor that answered
};
DriverChoice ChooseDriver();

inline constexpr int kAnswerLimitMs = 2000;

// After SDL_Init: the line set-up fails with when the driver SDL runs on shows nothing (dummy,
// offscreen, evdev), whether the user asked for it or SDL fell back to it; else empty.
std::string DriverFailure(const char* driver);

// --- The window on its display server.

// Takes the minimise and maximise buttons and the window menu off the frame, where an X window
// manager honours the Motif hints. Applied again whenever SDL may have made a new X window (an
// OpenGL renderer replaces the window with one of its own kind).
void FixFrame(SDL_Window* window);

// Whether something manages the window's placement: on X11 a window manager, announced by a live
// _NET_SUPPORTING_WM_CHECK window on the root; a Wayland compositor always does.
bool WindowManagerRuns(SDL_Window* window);

// On X11, tells of a desktop that changed under the window from the server's own notifications,
// rather than by asking it again and again: a window manager that starts (the root's
// _NET_SUPPORTING_WM_CHECK set) or exits (the window that property names destroyed, or the
// property deleted), and the monitors set anew (RandR's screen, CRTC and output notifications, and
// the root's ConfigureNotify that a RandR monitor set or deleted brings). The notifications arrive
// through SDL as SDL_SYSWMEVENT, which the watch turns on. While nothing changes it costs the
// server nothing. Does nothing off X11.
class DesktopWatch {
public:
    explicit DesktopWatch(SDL_Window* window);

    // Selects the notifications again. SDL making an X window (the GPU presenter's OpenGL renderer
    // replaces the first one) selects only its own on the root, which drops the watch's.
    void Renew(SDL_Window* window);

    // Whether event tells of such a change: the layer is to look at the desktop again.
    bool Changed(const SDL_Event& event);

private:
    // Watches the window a window manager announces itself with, whose end is the manager's.
    void WatchCheckWindow();

    _XDisplay* display_ = nullptr;
    unsigned long root_ = 0;
    unsigned long checkAtom_ = 0;    // _NET_SUPPORTING_WM_CHECK
    unsigned long checkWindow_ = 0;  // the window the root's property names, or 0
    int randrEvents_ = -1;           // RandR's first event code; -1 without RandR
};

// On X11, the bounds of the monitor that holds the most of the window, as RandR lists monitors: a
// screen may be split into several (Xinerama's heads are the same), while SDL's displays are
// RandR's outputs, and one output may carry two monitors. False where there is no such list.
bool MonitorBounds(SDL_Window* window, SDL_Rect& bounds);

// Gives the window the keyboard focus on an X server without a window manager, where nobody else
// does (SDL_RaiseWindow only asks a window manager). Elsewhere does nothing.
void FocusWithoutWindowManager(SDL_Window* window);

// On X11, whether SDL's idea of the window's size differs from the server's; elsewhere false.
// SDL 2.26 restoring a full-screen window sets its size to its display's bounds, which on a screen
// of two monitors (one X screen, two RandR monitors or Xinerama heads) are both monitors', while
// the window manager keeps the window on one; no configure event follows, so SDL keeps the wrong
// size, and a frame laid out for it lands half off the window.
bool SizeDiffersFromServer(SDL_Window* window);

// On X11, whether the window is unmapped (minimised or withdrawn); elsewhere false.
bool WindowUnmapped(SDL_Window* window);

// SDL's connection to the Wayland compositor, when the window is on one; else null.
wl_display* WaylandConnection(SDL_Window* window);

// --- A lost display.

// Keeps libwayland's own messages off standard error, for SDL's connection as well as the layer's
// (libwayland is one library in the process): without a compositor, for one, it prints a line of
// its own before the program's. The last message is kept for WaylandConnectionLost.
void QuietWaylandLog();

enum class WaylandSeat {
    kNoCompositor,  // no compositor answers where SDL's Wayland driver would connect
    kSilent,        // one accepts the connection but does not answer within kAnswerLimitMs
    kSeat,
    kNoSeat,
    kNotAsked,  // the connection is one handed over in WAYLAND_SOCKET, which only SDL may take
};

// Connects where SDL's Wayland driver would (WAYLAND_DISPLAY, else wayland-0 in XDG_RUNTIME_DIR)
// and asks the compositor, in one round trip of at most kAnswerLimitMs, whether it offers a seat
// (wl_seat).
WaylandSeat ProbeWaylandSeat();

// The compositor's name as libwayland finds it: WAYLAND_DISPLAY, else wayland-0.
std::string WaylandDisplayName();

// Empty while the connection is sound; otherwise one line saying why it is gone, naming the
// display ("display wayland-1: connection lost").
std::string WaylandConnectionLost(wl_display* display);

// Watches SDL's Wayland connection from a thread of its own, for as long as it lives. The frame
// loop finds a lost connection itself and ends with the loop's error; but elsewhere SDL 2.26 waits
// on a dead connection for ever, spinning (showing a window waits for the compositor's first
// configure event by dispatching again and again, and every dispatch fails at once). So the watch
// reports the loss itself (ReportDisplayLost) and ends the process with status 2, unless the layer
// has taken the report first; then it gives the layer a second to finish and ends the process only
// if it is still there.
class WaylandWatch {
public:
    WaylandWatch(wl_display* display, std::string program);
    ~WaylandWatch();
    WaylandWatch(const WaylandWatch&) = delete;
    WaylandWatch& operator=(const WaylandWatch&) = delete;

    // The line the layer is to report when the connection is lost, else empty. When the watch has
    // reported the loss already, this does not return: the process is ending.
    std::string TakeLoss();

private:
    void Watch();

    wl_display* display_;
    std::string program_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    enum class Reporter { kNobody, kLayer, kWatch };
    Reporter reporter_ = Reporter::kNobody;  // of the loss; under lock_
    std::thread thread_;
};

// Bounds SDL's own waits on the Wayland compositor through set-up (its round trips in SDL_Init,
// the wait for the first configure when the window is shown, the presenter's set-up), which have
// no time limit: a compositor that stops answering after ChooseDriver asked it would hang the
// program there. While set-up has not reached its end (SetupDone), every half kAnswerLimitMs the
// watch asks the compositor on a connection of its own; when that goes unanswered too, it reports the
// silence in one line ("program: display wayland-0: the Wayland compositor did not answer within
// 2 s") and ends the process with status 1, set-up's failure. A slow set-up whose compositor
// answers is left to go on.
class CompositorWatch {
public:
    explicit CompositorWatch(std::string program);
    ~CompositorWatch();
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;

    void SetupDone();

private:
    void Watch();

    std::string program_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;  // under lock_
    std::thread thread_;
};

// From now on a lost X connection is reported (ReportDisplayLost: "program: display NAME:
// connection lost") and ends the process with status 2 at once. Xlib ends the process itself once
// its handler returns, so the handler cannot hand the failure back up, and nothing can be cleaned
// up through a dead connection anyway.
void EndOnLostX11Connection(const std::string& program);

}  // namespace window
