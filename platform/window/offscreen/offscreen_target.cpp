// The in-memory target: a presented frame is kept where the device drew it when it stays there until
// the next Present, and otherwise what changed of it is copied into a buffer of the target's own.
#include "platform/window/offscreen/offscreen_target.h"

#include <algorithm>
#include <cassert>

namespace window {

OffscreenTarget::OffscreenTarget() : handle_(platform::RegisterWindow(this)) {}

OffscreenTarget::~OffscreenTarget() { platform::UnregisterWindow(handle_); }

HRESULT OffscreenTarget::TakeScreen(UINT width, UINT height, bool) {
    width_ = width;
    height_ = height;
    copy_.assign(std::size_t{width} * height, 0);
    frame_ = copy_;
    copyIsLast_ = true;
    return D3D_OK;
}

HRESULT OffscreenTarget::Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                                 FrameLifetime lifetime, const FrameChanges& changes) {
    if (width != width_ || height != height_) {
        return platform::Fail(D3DERR_INVALIDCALL, "Present: frame size differs from the screen");
    }
    if (lifetime == FrameLifetime::UntilNextPresent && pitch == width) {
        frame_ = {pixels, std::size_t{width} * height};
        copyIsLast_ = false;
    } else {
        const RECT whole = {0, 0, LONG(width), LONG(height)};
        const std::span<const RECT> copied =
            changes.whole || !copyIsLast_ ? std::span<const RECT>(&whole, 1) : changes.rects;
        for (const RECT& r : copied) {
            assert(r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
                   r.right <= LONG(width) && r.bottom <= LONG(height));
            for (LONG y = r.top; y < r.bottom; ++y) {
                std::copy(pixels + std::size_t(y) * pitch + r.left,
                          pixels + std::size_t(y) * pitch + r.right,
                          copy_.data() + std::size_t(y) * width + r.left);
            }
        }
        frame_ = copy_;
        copyIsLast_ = true;
    }
    lastWhole_ = changes.whole;
    lastRects_.assign(changes.rects.begin(), changes.rects.end());
    ++presents_;
    if (observer_) observer_(*this);
    return D3D_OK;
}

void OffscreenTarget::ReleaseScreen() {
    // The device's buffers go with it; the last frame stays readable.
    if (frame_.data() != copy_.data()) {
        std::copy(frame_.begin(), frame_.end(), copy_.begin());
        frame_ = copy_;
        copyIsLast_ = true;
    }
}

}  // namespace window
