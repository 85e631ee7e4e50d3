// The off-screen windowing layer.
#include "platform/window/offscreen/offscreen_host.h"

#include "platform/window/clock.h"

namespace window {

OffscreenHost::OffscreenHost(std::string directory) : directory_(std::move(directory)) {
    // Present comes before the dispatch step, so a frame belongs to the pass under way.
    target_.OnPresent([this](const OffscreenTarget& target) {
        if (observer_) observer_(passes_ + 1, target.Frame(), target.Width(), target.Height());
    });
}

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
    ++passes_;
    if (form_ == nullptr) return;
    for (const ScriptedEvent& event : events_) {
        if (event.pass != passes_) continue;
        if (event.click) {
            form_->Click();
        } else {
            form_->KeyUp(event.keyCode, event.shift);
        }
    }
}

}  // namespace window
