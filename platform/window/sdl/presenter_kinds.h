// The presenters MakePresenter chooses between, each made for one window; and what they share.
#pragma once

#include <SDL.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "platform/window/frame_scaler.h"
#include "platform/window/sdl/presenter.h"

struct wl_callback;
struct wl_display;
struct wl_event_queue;
struct wl_surface;

namespace window {

// SDL's accelerated renderer with vsync, the frame scaled on the GPU.
HRESULT MakeGpuPresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                         std::unique_ptr<Presenter>& out);

// The X11 window's own surface (MIT-SHM), paced by a clock at the output's refresh rate.
HRESULT MakeX11SurfacePresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                                std::unique_ptr<Presenter>& out);

// wl_shm buffers attached to SDL's own wl_surface, paced by the compositor's frame callbacks.
HRESULT MakeWaylandShmPresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                                std::unique_ptr<Presenter>& out);

// Whether a Wayland compositor shows a window, from the frame callbacks of SDL's wl_surface: the
// compositor sends one when it has shown what the surface committed, and to a surface it does not
// show (on another workspace, for one) it sends none until it shows it again. The callbacks arrive
// on an event queue of the layer's own, so that waiting for them dispatches none of SDL's events.
class WaylandFrames {
public:
    // For the window's surface as SDL has it now (a window that SDL makes anew has a surface of
    // its own). On failure, or when the window is not on Wayland, returns a failure code with the
    // reason recorded, and out stays empty.
    static HRESULT Make(SDL_Window* window, std::unique_ptr<WaylandFrames>& out);
    ~WaylandFrames();
    WaylandFrames(const WaylandFrames&) = delete;
    WaylandFrames& operator=(const WaylandFrames&) = delete;

    // Asks for a frame callback with the surface's next commit. At most two are asked for at a
    // time: while the compositor shows nothing, later commits add none, and when it shows the
    // surface again it answers those it has.
    void Ask();

    // How many callbacks asked for are unanswered, after handling what has arrived.
    HRESULT Unanswered(int& count);

    // Reads the connection until every callback asked for is answered (answered then holds) or ms
    // have passed; returns earlier when SDL's own events have arrived, or a signal, so that the
    // caller handles them. A failure is the connection's, with the reason recorded.
    HRESULT WaitForAnswers(int ms, bool& answered);

private:
    WaylandFrames() = default;
    static void OnDone(void* data, wl_callback* callback, std::uint32_t time);

    wl_display* display_ = nullptr;   // SDL's connection
    wl_event_queue* queue_ = nullptr;
    wl_surface* surface_ = nullptr;   // SDL's surface, its frame callbacks on queue_
    wl_callback* asked_[2] = {};      // unanswered callbacks, the rest null
};

// "display: what: SDL's error".
std::string SdlFailure(std::string_view what);

// An absolute schedule of ticks at the output's refresh rate (as SDL reads it from RandR or from
// the compositor's output; 60 Hz when the display reports none). A frame that comes late starts the
// schedule again from its own time rather than hurrying to catch up.
class RefreshClock {
public:
    void SetRate(int hertz) {
        period_ = 1'000'000'000 / (hertz > 0 ? hertz : 60);
        next_ = Now();
    }

    // The schedule starts again from now, as at a tick that the display gave.
    void Restart() { next_ = Now(); }

    void WaitForTick() {
        next_ += period_;
        const std::int64_t now = Now();
        if (next_ <= now) {
            next_ = now;
            return;
        }
        const timespec tick{static_cast<time_t>(next_ / 1'000'000'000),
                            static_cast<long>(next_ % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr) == EINTR) {
        }
    }

private:
    static std::int64_t Now() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    }

    std::int64_t period_ = 1'000'000'000 / 60;
    std::int64_t next_ = 0;
};

// The refresh rate of the window's output as SDL has it, 0 when unknown.
inline int RefreshRate(SDL_Window* window) {
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode{};
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
        return mode.refresh_rate;
    }
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &mode) == 0) return mode.refresh_rate;
    return 0;
}

// Adds the screen pixels that a frame's changed rects reach through scaler to damage; false, and
// nothing added, when the changes are the whole frame.
inline bool AddChanges(const FrameChanges& changes, const FrameScaler& scaler,
                       ScreenDamage& damage) {
    if (changes.whole) return false;
    for (const RECT& r : changes.rects)
        damage.Add(scaler.ScreenReach({r.left, r.top, r.right - r.left, r.bottom - r.top}));
    return true;
}

}  // namespace window
