// The in-memory target: a presented frame is kept where the device drew it when it stays there until
// the next Present, and copied into a buffer of the target's own otherwise.
#include "platform/window/offscreen/offscreen_target.h"

#include <algorithm>

namespace window {

OffscreenTarget::OffscreenTarget() : handle_(platform::RegisterWindow(this)) {}

OffscreenTarget::~OffscreenTarget() { platform::UnregisterWindow(handle_); }

HRESULT OffscreenTarget::TakeScreen(UINT width, UINT height, bool) {
    width_ = width;
    height_ = height;
    copy_.assign(std::size_t{width} * height, 0);
    frame_ = copy_;
    return D3D_OK;
}

HRESULT OffscreenTarget::Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                                 FrameLifetime lifetime, const FrameChanges&) {
    if (width != width_ || height != height_) {
        return platform::Fail(D3DERR_INVALIDCALL, "Present: frame size differs from the screen");
    }
    if (lifetime == FrameLifetime::UntilNextPresent && pitch == width) {
        frame_ = {pixels, std::size_t{width} * height};
    } else {
        for (UINT y = 0; y < height; ++y) {
            std::copy_n(pixels + std::size_t{y} * pitch, width, copy_.data() + std::size_t{y} * width);
        }
        frame_ = copy_;
    }
    ++presents_;
    if (observer_) observer_(*this);
    return D3D_OK;
}

void OffscreenTarget::ReleaseScreen() {
    // The device's buffers go with it; the last frame stays readable.
    if (frame_.data() != copy_.data()) {
        std::copy(frame_.begin(), frame_.end(), copy_.begin());
        frame_ = copy_;
    }
}

}  // namespace window
