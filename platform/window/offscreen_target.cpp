// The in-memory target: each presented frame is copied into a buffer of its own.
#include "platform/window/offscreen_target.h"

#include <algorithm>

namespace window {

// Keeps a copy of the last presented frame for reading back, reachable by handle from construction
// to destruction. TakeScreen sizes the buffer and blackens it, and Present refuses any other size,
// so the rows it copies fit.
OffscreenTarget::OffscreenTarget() : handle_(platform::RegisterWindow(this)) {}

OffscreenTarget::~OffscreenTarget() { platform::UnregisterWindow(handle_); }

HRESULT OffscreenTarget::TakeScreen(UINT width, UINT height, bool) {
    width_ = width;
    height_ = height;
    frame_.assign(std::size_t{width} * height, 0);
    return D3D_OK;
}

HRESULT OffscreenTarget::Present(const WORD* pixels, UINT width, UINT height, UINT pitch) {
    if (width != width_ || height != height_) {
        return platform::Fail(D3DERR_INVALIDCALL, "Present: frame size differs from the screen");
    }
    for (UINT y = 0; y < height; ++y) {
        std::copy_n(pixels + std::size_t{y} * pitch, width, frame_.data() + std::size_t{y} * width);
    }
    ++presents_;
    // Called last, so the observer sees the new frame and a count that includes it.
    if (observer_) observer_(*this);
    return D3D_OK;
}

}  // namespace window
