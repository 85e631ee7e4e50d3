// How a finished frame reaches the screen of an SDL window. Two kinds: with a GPU, SDL's accelerated
// renderer; without one, straight to the display (the window's surface on X11, wl_shm buffers on
// Wayland), converted and scaled by the layer's own routine. Either way the frame is scaled by the
// sharp rule of frame_scaler.h, at the window's own pixels, and each Present waits for the display's
// next frame.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d8/present_target.h"
#include "platform/d3d8/result.h"
#include "platform/records/d3d8types.h"

namespace window {

using FrameChanges = platform::PresentTarget::FrameChanges;

class Presenter {
public:
    virtual ~Presenter() = default;

    // Shows one R5G6B5 frame (pitch in pixels) scaled to the window's drawable, black bars around
    // it, and waits for the display's next frame. changes says which of its pixels differ from the
    // frame presented before: only the screen pixels they reach are drawn and sent again, and a
    // frame that changed nothing sends nothing (it still waits for the display's frame). On failure
    // returns a failure code with the reason recorded (platform::Fail).
    virtual HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                            const FrameChanges& changes) = 0;

    // The window's size, its pixels or its output changed, or the display may have lost what the
    // window showed (exposed, shown again): lay the frame out again and draw it whole, bars and
    // all, at the next Present. Cheap when nothing changed. Each Present also notices a new size
    // by itself.
    virtual void Resized() = 0;

    // An event SDL passed on from the display server (SDL_SYSWMEVENT), which a presenter may
    // need: on X11, the direct presenter's reports of drawing into its window.
    virtual void Note(const SDL_Event&) {}

    // A mouse event's position (SDL's event coordinates) as a point of the window, undoing any
    // mapping that SDL's renderer applies to mouse events.
    virtual SDL_Point WindowPoint(int x, int y) const = 0;

    // "gpu", "x11-surface" or "wayland-shm": for tests and for the lines the layer prints.
    virtual const char* Name() const = 0;

    // Whether the display did not show the frames presented last although the window is neither
    // minimised nor unmapped: on Wayland, a surface the compositor sends no frame callbacks, which
    // it does not show (on another workspace, for one). False where the display cannot tell.
    virtual bool Unseen() const { return false; }

    // While Unseen: waits at most ms for the display to show the window again, returning earlier
    // when SDL's events have arrived or a signal came, so that the caller handles them. A failure
    // is the display's (the connection lost), with the reason recorded.
    virtual HRESULT WaitUntilSeen(int /*ms*/) { return D3D_OK; }
};

// The flags SDL_CreateWindow needs for presenting (the output's own pixels on HiDPI, among them).
std::uint32_t PresentingWindowFlags();

// Makes the presenter for a window that has taken its full-screen (or windowed) size: the GPU one
// when GL's renderer is a real GPU that draws, the direct one otherwise (or, where the display
// cannot be drawn to straight, the GPU one on GL's software renderer); PRISMATICA_PRESENTER=gpu or
// =direct forces one, and a forced GPU presenter that GL cannot run is a set-up failure. GL is
// asked in a short-lived child process with a time limit, which makes no window; its crash or
// hang means only that GL is not used. The GPU presenter's OpenGL renderer makes SDL replace a
// window that is not an OpenGL one: properties set on the old one (frame hints, placement) are to
// be set again. The presenter goes before its window. On failure returns a failure code with the
// reason recorded, and out stays empty.
HRESULT MakePresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                      std::unique_ptr<Presenter>& out);

}  // namespace window
