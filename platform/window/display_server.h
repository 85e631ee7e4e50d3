// What the windowing layer asks of the display servers themselves, below SDL: whether a Wayland
// compositor offers a seat, and whether a connection that SDL holds has gone away.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct wl_display;

namespace window {

// Keeps libwayland's own messages off standard error, for SDL's connection as well as the layer's
// (libwayland is one library in the process): without a compositor, for one, it prints a line of
// its own before the program's. The last message is kept for WaylandConnectionLost.
void QuietWaylandLog();

enum class WaylandSeat {
    kNoCompositor,  // no compositor answers where SDL's Wayland driver would connect
    kSeat,
    kNoSeat,
    kNotAsked,  // the connection is one handed over in WAYLAND_SOCKET, which only SDL may take
};

// Connects where SDL's Wayland driver would (WAYLAND_DISPLAY, else wayland-0 in XDG_RUNTIME_DIR)
// and asks the compositor, in one round trip, whether it offers a seat (wl_seat).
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
// reports the loss itself, "program: display NAME: connection lost", and ends the process with
// status 2, unless the layer has taken the report first; then it gives the layer a second to finish
// and ends the process only if it is still there.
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

// From now on a lost X connection prints "program: display NAME: connection lost" on standard
// error and ends the process with status 2 at once. Xlib ends the process itself once its handler
// returns, so the handler cannot hand the failure back up, and nothing can be cleaned up through a
// dead connection anyway.
void EndOnLostX11Connection(const std::string& program);

}  // namespace window
