// The windowing layer as a form sees it: show, dispatch pending events, unload, end, the window's
// handle, the executable's directory and the tick count; and the form as the layer sees it: the
// Load, Click and KeyUp events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/std_font/std_font.h"

namespace window {

class Form {
public:
    virtual ~Form() = default;
    virtual void Load() = 0;
    virtual void Click() = 0;
    virtual void KeyUp(std::int16_t keyCode, std::int16_t shift) = 0;
    // Why set-up failed, when it did; the run then ends with status 1 and this line.
    virtual std::string SetupFailure() const { return {}; }
};

// Shift-state bits of KeyUp.
inline constexpr std::int16_t kShiftMask = 1;
inline constexpr std::int16_t kCtrlMask = 2;
inline constexpr std::int16_t kAltMask = 4;

class FormHost {
public:
    virtual ~FormHost() = default;
    virtual void Show() = 0;
    // Delivers every pending event to the form (Click, KeyUp), then returns.
    virtual void DispatchEvents() = 0;
    virtual void Unload() = 0;
    // Ends the program: the Load handler returns right after and the run finishes.
    virtual void End() = 0;
    virtual HWND hWnd() = 0;
    // The directory of the running executable, without a trailing separator.
    virtual std::string ExecutableDirectory() = 0;
    // Milliseconds of a monotonic clock in 32 bits, wrapping as the platform's tick count does.
    virtual std::uint32_t GetTickCount() = 0;
    // Why the display has gone away under the run ("display :0: connection lost"), else empty.
    virtual std::string DisplayLost() { return {}; }
};

// How the form makes the platform's objects; tests put recording objects in their place.
struct PlatformObjects {
    std::function<Ref<DirectX8>()> NewDirectX8;
    std::function<Ref<D3DX8>()> NewD3DX8;
    std::function<Ref<StdFont>()> NewStdFont;
};

// The software device, the library's helper object and the standard font object.
PlatformObjects SoftwarePlatform();

// Raises Load on the form and turns its outcome into the process's exit status: 0 after a normal
// end, 1 with the set-up failure on standard error, 2 with the error that escaped the frame loop
// (the layer's report of an unhandled error). A display lost under the run is the loop's error
// whatever the outcome: 2 with the host's line. program names the lines it prints.
int RunForm(FormHost& host, Form& form, const std::string& program);

// The exit status of a run that the display ended under it.
inline constexpr int kDisplayLostStatus = 2;

// The one report of a lost display, wherever the loss is found (RunForm, or the display-server
// code that ends the process at once): prints "program: line" ("lesson01: display :0: connection
// lost") on standard error, flushed, and returns kDisplayLostStatus.
int ReportDisplayLost(const char* program, const std::string& line);

}  // namespace window
