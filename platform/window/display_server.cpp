// The seat check and the lost-connection checks, straight on libwayland-client and Xlib. SDL loads
// both libraries by name at run time; linked here, they are the same instances SDL uses, so the
// handlers set here see SDL's connections too.
#include "platform/window/display_server.h"

#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

// Last: Xlib's macros (None, Bool, Status, ...) should reach nothing above.
#include <X11/Xlib.h>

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
    std::fprintf(stderr, "%s: display %s: connection lost\n", gProgram,
                 name != nullptr && *name != '\0' ? name : "(unnamed)");
    std::fflush(stderr);
    std::_Exit(2);
}

}  // namespace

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
            std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
            std::fflush(stderr);
            std::_Exit(2);
        }
        // The layer reports it and ends the run, giving the window up as far as the dead
        // connection allows; should SDL spin on the way, the process ends here.
        if (!wake_.wait_for(lock, 1s, [this] { return stopping_; })) std::_Exit(2);
        return;
    }
}

void EndOnLostX11Connection(const std::string& program) {
    std::snprintf(gProgram, sizeof gProgram, "%s", program.c_str());
    XSetIOErrorHandler(EndProcessOnLostConnection);
}

}  // namespace window
