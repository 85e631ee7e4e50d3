// The form's window on an SDL2 display: show, dispatch, unload and end for the form, the screen it
// takes, and the presenter that shows the device's 640 x 480 R5G6B5 frames on it.
#include "platform/window/sdl/sdl_host.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/window/clock.h"
#include "platform/window/sdl/display_server.h"
#include "platform/window/sdl/key_codes.h"
#include "platform/window/sdl/presenter.h"
#include "platform/d3d8/present_target.h"

namespace window {
namespace {

constexpr char kCaption[] = "Prismatica: Lesson 01";
// The client area is 4680 x 3195 twips; at 1440 twips to the inch and 96 dots per inch that is
// 312 x 213 pixels.
constexpr int kClientWidth = 312;
constexpr int kClientHeight = 213;

std::string SdlError(std::string_view what) {
    std::string line = "display: ";
    line += what;
    line += ": ";
    line += SDL_GetError();
    return line;
}

void Report(const std::string& program, const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
}

// SDL's video and events for the life of the run. SDL_Quit also runs when initialisation failed
// part-way, which SDL allows.
class SdlVideo {
public:
    SdlVideo() : ready_(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {}
    ~SdlVideo() { SDL_Quit(); }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    bool Ready() const { return ready_; }

private:
    bool ready_;
};

// How the window holds the screen.
enum class ScreenMode {
    kWindowed,
    kDesktop,  // SDL's full screen on the desktop's mode, which a window manager grants
    kPlaced,   // borderless over its display's bounds, placed by the layer with no window manager
};

// While the window is hidden, the wait for an event gives up this often to look at the display.
constexpr int kHiddenWaitMs = 100;

// The form's window: the host the form runs on and the target its device presents to.
class DisplayWindow final : public FormHost, public platform::PresentTarget {
public:
    DisplayWindow(SDL_Window* window, const std::string& program)
        : window_(window),
          windowId_(SDL_GetWindowID(window)),
          handle_(platform::RegisterWindow(this)),
          wayland_(WaylandConnection(window)) {
        if (wayland_ != nullptr) waylandWatch_ = std::make_unique<WaylandWatch>(wayland_, program);
    }

    ~DisplayWindow() override {
        platform::UnregisterWindow(handle_);
        Unload();
    }

    DisplayWindow(const DisplayWindow&) = delete;
    DisplayWindow& operator=(const DisplayWindow&) = delete;

    void SetForm(Form* form) { form_ = form; }

    void Show() override {
        if (window_ == nullptr) return;
        SDL_ShowWindow(window_);
        // Shown as the active window, so that the keyboard reaches it.
        SDL_RaiseWindow(window_);
        shown_ = true;
    }

    // Delivers what is pending; then, while the window is minimised or unmapped, waits for events
    // instead of returning to draw frames nobody sees, until it is shown again, the form has been
    // given an event (a click may end the run), or the run ends.
    void DispatchEvents() override {
        if (ended_ || form_ == nullptr) return;
        delivered_ = false;
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1) Handle(event);
        ThrowIfLost();
        while (Hidden() && !delivered_ && !ended_) {
            if (SDL_WaitEventTimeout(&event, kHiddenWaitMs) == 1) {
                Handle(event);
                while (SDL_PollEvent(&event) == 1) Handle(event);
            }
            ThrowIfLost();
        }
    }

    std::string DisplayLost() override {
        if (waylandWatch_ == nullptr) return {};
        std::string lost = waylandWatch_->TakeLoss();
        if (!lost.empty()) lost_ = true;
        return lost;
    }

    void Unload() override {
        presenter_.reset();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
    }

    void End() override { ended_ = true; }
    HWND hWnd() override { return handle_; }
    std::string ExecutableDirectory() override { return window::ExecutableDirectory(); }
    std::uint32_t GetTickCount() override { return MonotonicTickCount(); }

    HRESULT TakeScreen(UINT width, UINT height, bool fullScreen) override {
        if (window_ == nullptr) {
            return platform::Fail(D3DERR_INVALIDCALL, "display: the window is gone");
        }
        presenter_.reset();
        width_ = 0;
        height_ = 0;
        HRESULT hr = fullScreen ? TakeFullScreen() : TakeWindow(static_cast<int>(width),
                                                               static_cast<int>(height));
        if (FAILED(hr)) return hr;
        // Lets the window's new size arrive before the presenter lays the frame out; the input
        // events this collects stay queued for the next dispatch.
        SDL_PumpEvents();
        hr = MakePresenter(window_, width, height, presenter_);
        if (FAILED(hr)) return hr;
        // The presenter may have made SDL replace the X window with one of another kind, which has
        // neither the hints nor, without a window manager, the place and the focus.
        FixFrame(window_);
        if (mode_ == ScreenMode::kPlaced) {
            hr = PlaceOverDisplay();
            if (FAILED(hr)) return hr;
        }
        width_ = width;
        height_ = height;
        return D3D_OK;
    }

    HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                    FrameLifetime, const FrameChanges& changes) override {
        if (presenter_ == nullptr) {
            return platform::Fail(D3DERR_INVALIDCALL, "display: no screen to present to");
        }
        if (width != width_ || height != height_) {
            return platform::Fail(D3DERR_INVALIDCALL, "display: frame size differs from the screen");
        }
        return presenter_->Present(pixels, width, height, pitch, changes);
    }

    void ReleaseScreen() override {
        presenter_.reset();
        width_ = 0;
        height_ = 0;
        // Nothing to give back to a display that has gone.
        if (lost_ || window_ == nullptr) return;
        // The device is going away and has nobody to tell; a failure's reason stays on record.
        (void)LeaveFullScreen();
    }

private:
    // Full screen on the desktop's own mode: no mode switch on a modern screen; the presenter
    // scales the frame up instead. Only a window manager grants SDL's full screen on X11 (SDL asks
    // it through _NET_WM_STATE_FULLSCREEN); without one the window would keep its size while SDL
    // reports the whole screen, so the layer places the window over its display itself.
    HRESULT TakeFullScreen() {
        if (mode_ != ScreenMode::kWindowed) return D3D_OK;
        if (!WindowManagerRuns(window_)) return PlaceOverDisplay();
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlError("cannot take the full screen"));
        }
        // Remembered rather than read back: on a Wayland compositor the window's flags show full
        // screen only once the compositor has confirmed it, which may be later.
        mode_ = ScreenMode::kDesktop;
        return D3D_OK;
    }

    // Leaves the full screen and takes it again, so that the window manager's configure event
    // gives SDL the window's size (see SizeDiffersFromServer).
    void RetakeFullScreen() {
        if (SDL_SetWindowFullscreen(window_, 0) != 0 ||
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            throw std::runtime_error(SdlError("cannot take the full screen again"));
        }
        if (presenter_ != nullptr) presenter_->Resized();
    }

    HRESULT PlaceOverDisplay() {
        SDL_Rect bounds;
        if (!MonitorBounds(window_, bounds)) {
            const int display = SDL_GetWindowDisplayIndex(window_);
            if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) {
                return platform::Fail(D3DERR_NOTAVAILABLE,
                                      SdlError("cannot find the window's screen"));
            }
        }
        if (mode_ == ScreenMode::kWindowed) {
            SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
            SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        }
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
        mode_ = ScreenMode::kPlaced;
        SDL_RaiseWindow(window_);
        FocusWithoutWindowManager(window_);
        return D3D_OK;
    }

    HRESULT TakeWindow(int width, int height) {
        const HRESULT hr = LeaveFullScreen();
        if (FAILED(hr)) return hr;
        SDL_SetWindowSize(window_, width, height);
        return D3D_OK;
    }

    // Undoes what taking the full screen did.
    HRESULT LeaveFullScreen() {
        const ScreenMode mode = mode_;
        mode_ = ScreenMode::kWindowed;
        if (mode == ScreenMode::kDesktop && SDL_SetWindowFullscreen(window_, 0) != 0) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlError("cannot leave the full screen"));
        }
        if (mode == ScreenMode::kPlaced) {
            SDL_SetWindowBordered(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
            SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
            FixFrame(window_);
        }
        return D3D_OK;
    }

    void Handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_KEYUP:
                if (event.key.repeat == 0) DeliverKeyUp(event.key.keysym);
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.windowID == windowId_ && OverWindow(event.button)) Click();
                break;
            case SDL_WINDOWEVENT:
                if (event.window.windowID == windowId_) HandleWindowEvent(event.window);
                break;
            case SDL_DISPLAYEVENT:
                if (presenter_ != nullptr) presenter_->Resized();
                break;
            // The last window's close, Ctrl+C and SIGTERM (SDL's own signal handlers).
            case SDL_QUIT:
                Click();
                break;
            default:
                break;
        }
    }

    void HandleWindowEvent(const SDL_WindowEvent& window) {
        switch (window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                Click();
                break;
            // A new size, a new screen, or contents the server has thrown away (the bars among
            // them): the presenter lays the frame out and draws it whole again.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
                if (presenter_ != nullptr) presenter_->Resized();
                break;
            case SDL_WINDOWEVENT_RESTORED:
                if (mode_ == ScreenMode::kDesktop && SizeDiffersFromServer(window_)) RetakeFullScreen();
                break;
            default:
                break;
        }
        switch (window.event) {
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_HIDDEN:
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_EXPOSED:
                unmapped_ = WindowUnmapped(window_);
                break;
            default:
                break;
        }
    }

    // Shown by the form, and then minimised or unmapped: SDL's flags, and on X11 the server's own
    // map state as of the last window event.
    bool Hidden() const {
        if (!shown_ || window_ == nullptr) return false;
        const std::uint32_t flags = SDL_GetWindowFlags(window_);
        return (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0 || unmapped_;
    }

    void Click() {
        delivered_ = true;
        form_->Click();
    }

    // SDL turns a lost Wayland connection into SDL_QUIT, which must not pass for a request to end:
    // the loop ends with an error instead, which RunForm reports as the lost display. (A lost X
    // connection ends the process in Xlib's handler.)
    void ThrowIfLost() {
        if (wayland_ == nullptr) return;
        const std::string lost = WaylandConnectionLost(wayland_);
        if (!lost.empty()) {
            lost_ = true;
            throw std::runtime_error(lost);
        }
    }

    void DeliverKeyUp(const SDL_Keysym& key) {
        const bool numLock = (key.mod & KMOD_NUM) != 0;
        const std::int16_t keyCode = VirtualKeyFromScancode(key.scancode, numLock);
        if (keyCode == 0) return;
        delivered_ = true;
        form_->KeyUp(keyCode, ShiftStateFromModifiers(key.mod));
    }

    // A release counts as a click only over the window: SDL keeps sending button events to a
    // window that the press started in, wherever the pointer is let go.
    bool OverWindow(const SDL_MouseButtonEvent& button) const {
        if (window_ == nullptr) return false;
        SDL_Point point{button.x, button.y};
        if (presenter_ != nullptr) point = presenter_->WindowPoint(button.x, button.y);
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        return point.x >= 0 && point.y >= 0 && point.x < width && point.y < height;
    }

    SDL_Window* window_;
    std::uint32_t windowId_;
    HWND handle_;
    std::unique_ptr<Presenter> presenter_;
    UINT width_ = 0;
    UINT height_ = 0;
    Form* form_ = nullptr;
    bool shown_ = false;
    bool ended_ = false;
    bool delivered_ = false;  // an event has reached the form in this dispatch
    bool unmapped_ = false;   // on X11, as the server said at the last window event
    ScreenMode mode_ = ScreenMode::kWindowed;  // as asked of SDL last
    SDL_Rect windowed_{};  // where the window was before the layer placed it over its display
    wl_display* wayland_ = nullptr;  // SDL's connection, on a Wayland compositor
    std::unique_ptr<WaylandWatch> waylandWatch_;  // watches it until the window is gone
    bool lost_ = false;  // the display has gone away
};

}  // namespace

int RunOnDisplay(const std::string& program,
                 std::function<std::unique_ptr<Form>(FormHost&)> makeForm) {
    // The click that activates the window counts as a click too, as the platform's forms have
    // it; by default SDL drops it. A setting in the environment takes precedence.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    QuietWaylandLog();
    EndOnLostX11Connection(program);
    const SeatCheck seat = KeepOffSeatlessCompositor();
    if (!seat.failure.empty()) {
        Report(program, seat.failure);
        return 1;
    }
    SdlVideo video;
    if (!video.Ready()) {
        std::string line = "no display: ";
        if (seat.x11Instead) {
            line += "the Wayland compositor " + WaylandDisplayName() + " offers no seat, and X11: ";
        }
        Report(program, line + SDL_GetError());
        return 1;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        Report(program, "no display: SDL has no video driver");
        return 1;
    }
    if (const std::string failure = DriverFailure(driver); !failure.empty()) {
        Report(program, failure);
        return 1;
    }

    // No SDL_WINDOW_RESIZABLE: a fixed frame, which also takes the maximise button away where the
    // window manager honours the fixed size.
    SDL_Window* window = SDL_CreateWindow(
        kCaption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kClientWidth, kClientHeight,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR | PresentingWindowFlags());
    if (window == nullptr) {
        Report(program, SdlError("cannot create the window"));
        return 1;
    }
    FixFrame(window);
    DisplayWindow host(window, program);
    // Declared after the host, so the form and the device it holds go before the window that
    // the device presents to, whichever way the run ends.
    std::unique_ptr<Form> form = makeForm(host);
    host.SetForm(form.get());
    return RunForm(host, *form, program);
}

}  // namespace window
