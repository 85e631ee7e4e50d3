// The windowing layer without a display: frames are kept in memory, events and the clock are
// scripted. The capture tool and the tests run the form on it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/window/form_host.h"
#include "platform/window/offscreen/offscreen_target.h"

namespace window {

class OffscreenHost final : public FormHost {
public:
    // directory stands in for the executable's directory (where texture.bmp is looked for).
    explicit OffscreenHost(std::string directory);
    OffscreenHost(const OffscreenHost&) = delete;
    OffscreenHost& operator=(const OffscreenHost&) = delete;

    // Scripted events are delivered in the dispatch step of their pass (passes count from 1).
    void SetForm(Form* form) { form_ = form; }
    void ScheduleClick(int pass);
    void ScheduleKeyUp(int pass, std::int16_t keyCode, std::int16_t shift = 0);

    // The tick count starts at start and advances msPerPass at every dispatch step; without this
    // the real clock runs.
    void UseScriptedClock(std::uint32_t start, std::uint32_t msPerPass);

    // Called with the pass number each time a frame is presented; frame is width × height R5G6B5,
    // rows packed, valid during the call.
    using PresentObserver =
        std::function<void(int pass, std::span<const WORD> frame, UINT width, UINT height)>;
    void OnPresent(PresentObserver observer) { observer_ = std::move(observer); }

    // FormHost.
    void Show() override { shown_ = true; }
    void DispatchEvents() override;
    void Unload() override { unloaded_ = true; }
    void End() override { ended_ = true; }
    HWND hWnd() override { return target_.Handle(); }
    std::string ExecutableDirectory() override { return directory_; }
    std::uint32_t GetTickCount() override;

    int Passes() const { return passes_; }
    bool Shown() const { return shown_; }
    bool Unloaded() const { return unloaded_; }
    bool Ended() const { return ended_; }
    unsigned PresentCount() const { return target_.PresentCount(); }
    std::span<const WORD> Frame() const { return target_.Frame(); }

private:
    struct ScriptedEvent {
        int pass;
        bool click;
        std::int16_t keyCode;
        std::int16_t shift;
    };

    std::string directory_;
    OffscreenTarget target_;
    Form* form_ = nullptr;
    std::vector<ScriptedEvent> events_;
    bool scriptedClock_ = false;
    std::uint32_t clockStart_ = 0;
    std::uint32_t msPerPass_ = 0;
    PresentObserver observer_;
    int passes_ = 0;
    bool shown_ = false, unloaded_ = false, ended_ = false;
};

}  // namespace window
