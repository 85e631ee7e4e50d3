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
