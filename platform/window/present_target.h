// What the device needs from a window: a place to present finished frames. The windowing layer
// registers each of its windows here under a 32-bit handle; the device finds its window by that handle.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8types.h"
#include "platform/d3d8/result.h"

namespace window {

class PresentTarget {
public:
    virtual ~PresentTarget() = default;

    // Prepares the window to show width × height frames, full screen or in the window. On failure
    // returns a failure code with the reason recorded (platform::Fail).
    virtual HRESULT TakeScreen(UINT width, UINT height, bool fullScreen) = 0;

    // Shows one finished R5G6B5 frame (pitch in pixels). Full screen, waits for the vertical blank.
    virtual HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch) = 0;

    // Gives the screen back (the device is going away).
    virtual void ReleaseScreen() = 0;
};

// Registers a target; returns its handle (never 0).
HWND RegisterWindow(PresentTarget* target);
void UnregisterWindow(HWND handle);
// The target for a handle, or null.
PresentTarget* FindWindow(HWND handle);

// A target with no display: keeps the last presented frame in memory.
class OffscreenTarget final : public PresentTarget {
public:
    OffscreenTarget();
    ~OffscreenTarget() override;
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    HRESULT TakeScreen(UINT width, UINT height, bool fullScreen) override;
    HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch) override;
    void ReleaseScreen() override {}

    // Called after each frame is kept.
    void OnPresent(std::function<void(const OffscreenTarget&)> observer) {
        observer_ = std::move(observer);
    }

    HWND Handle() const { return handle_; }
    UINT Width() const { return width_; }
    UINT Height() const { return height_; }
    unsigned PresentCount() const { return presents_; }
    // The last presented frame, width × height, rows packed.
    const std::vector<WORD>& Frame() const { return frame_; }

private:
    HWND handle_;
    UINT width_ = 0;
    UINT height_ = 0;
    unsigned presents_ = 0;
    std::vector<WORD> frame_;
    std::function<void(const OffscreenTarget&)> observer_;
};

}  // namespace window
