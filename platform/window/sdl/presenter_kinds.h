// The presenters MakePresenter chooses between, each made for one window; and what they share.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <string_view>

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

}  // namespace window
