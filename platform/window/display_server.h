// What the windowing layer asks of the display servers themselves, below SDL: whether a Wayland
// compositor offers a seat, and whether a connection that SDL holds has gone away.
#pragma once

#include <string>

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

// From now on a lost X connection prints "program: display NAME: connection lost" on standard
// error and ends the process with status 2 at once. Xlib ends the process itself once its handler
// returns, so the handler cannot hand the failure back up, and nothing can be cleaned up through a
// dead connection anyway.
void EndOnLostX11Connection(const std::string& program);

}  // namespace window
