// The windowing layer's target with no display: presented frames are kept in memory.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "platform/d3d8/present_target.h"

namespace window {

// A target with no display: keeps the last presented frame in memory, by pointer when the device
// says it stays until its next Present, else as a copy of what changed.
class OffscreenTarget final : public platform::PresentTarget {
public:
    OffscreenTarget();
    ~OffscreenTarget() override;
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    HRESULT TakeScreen(UINT width, UINT height, bool fullScreen) override;
    HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                    FrameLifetime lifetime, const FrameChanges& changes) override;
    void ReleaseScreen() override;

    // Called after each frame is kept.
    void OnPresent(std::function<void(const OffscreenTarget&)> observer) {
        observer_ = std::move(observer);
    }

    HWND Handle() const { return handle_; }
    UINT Width() const { return width_; }
    UINT Height() const { return height_; }
    unsigned PresentCount() const { return presents_; }
    // The last presented frame, width × height, rows packed (black before the first), valid until
    // the next Present or TakeScreen.
    std::span<const WORD> Frame() const { return frame_; }
    // What the last Present said of its frame against the one before: whole, or the rects outside
    // which the two are equal.
    bool LastChangeWhole() const { return lastWhole_; }
    std::span<const RECT> LastChangeRects() const { return lastRects_; }

private:
    HWND handle_;
    UINT width_ = 0;
    UINT height_ = 0;
    unsigned presents_ = 0;
    std::vector<WORD> copy_;         // frames that had to be copied, and the black one
    std::span<const WORD> frame_;    // the last frame: in copy_ or the device's own buffer
    // copy_ holds the last frame, so a copied frame needs only what changed since copied in.
    bool copyIsLast_ = false;
    bool lastWhole_ = true;
    std::vector<RECT> lastRects_;
    std::function<void(const OffscreenTarget&)> observer_;
};

}  // namespace window
