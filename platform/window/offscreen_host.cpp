// The off-screen windowing layer.
#include "platform/window/offscreen_host.h"

#include <algorithm>

#include "platform/window/clock.h"

namespace window {

// Runs a form with no display, acting itself as the window that frames are presented to, under a
// handle registered from construction to destruction. One DispatchEvents call closes one pass, and
// the pass count drives both the event script and the scripted clock. TakeScreen sets the frame
// size that Present then insists on.
OffscreenHost::OffscreenHost(std::string directory)
    : directory_(std::move(directory)), handle_(RegisterWindow(this)) {}

OffscreenHost::~OffscreenHost() { UnregisterWindow(handle_); }

void OffscreenHost::ScheduleClick(int pass) { events_.push_back({pass, true, 0, 0}); }

void OffscreenHost::ScheduleKeyUp(int pass, std::int16_t keyCode, std::int16_t shift) {
    events_.push_back({pass, false, keyCode, shift});
}

void OffscreenHost::UseScriptedClock(std::uint32_t start, std::uint32_t msPerPass) {
    scriptedClock_ = true;
    clockStart_ = start;
    msPerPass_ = msPerPass;
}

std::uint32_t OffscreenHost::GetTickCount() {
    if (!scriptedClock_) return MonotonicTickCount();
    // Unsigned arithmetic: the scripted clock wraps at 2^32 like the real one.
    return clockStart_ + msPerPass_ * static_cast<std::uint32_t>(passes_);
}

void OffscreenHost::DispatchEvents() {
    // Counted before delivery, and even with no form, so a handler sees the clock of its own pass:
    // with start 1000 and 20 per pass, pass 3 reads 1060.
    ++passes_;
    if (form_ == nullptr) return;
    for (const ScriptedEvent& event : events_) {
        // Events stay in the list, so those of one pass arrive in the order they were scheduled,
        // and one scheduled for a pass already over is not delivered.
        if (event.pass != passes_) continue;
        if (event.click) {
            form_->Click();
        } else {
            form_->KeyUp(event.keyCode, event.shift);
        }
    }
}

HRESULT OffscreenHost::TakeScreen(UINT width, UINT height, bool) {
    width_ = width;
    height_ = height;
    frame_.assign(std::size_t{width} * height, 0);
    return D3D_OK;
}

HRESULT OffscreenHost::Present(const WORD* pixels, UINT width, UINT height, UINT pitch) {
    if (width != width_ || height != height_) {
        return platform::Fail(D3DERR_INVALIDCALL, "Present: frame size differs from the screen");
    }
    for (UINT y = 0; y < height; ++y) {
        std::copy_n(pixels + std::size_t{y} * pitch, width, frame_.data() + std::size_t{y} * width);
    }
    ++presents_;
    // Present comes before the dispatch step, so this frame belongs to the pass under way.
    if (observer_) observer_(passes_ + 1, frame_, width_, height_);
    return D3D_OK;
}

}  // namespace window
