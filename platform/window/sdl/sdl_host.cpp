// The form's window on an SDL2 display: show, dispatch, unload and end for the form, the screen it
// takes, and the presenter that shows the device's 640 x 480 R5G6B5 frames on it.
#include "platform/window/sdl/sdl_host.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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

// Set by the handler of the requests to end; read by the host.
volatile std::sig_atomic_t gEndRequested = 0;
constexpr unsigned kEndGraceSeconds = 2;

void NoteEndRequest(int) {
    if (gEndRequested != 0) return;
    gEndRequested = 1;
    alarm(kEndGraceSeconds);
}

// The grace is over: the request was not taken up, so the process ends here, as it would have.
void EndAfterGrace(int) { _exit(0); }

bool EndRequested() { return gEndRequested != 0; }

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

// A window that the display does not show (Presenter::Unseen: on Wayland, a surface that gets no
// frame callbacks) waits as a hidden one does, but lets a pass through this often all the same. No
// rule makes a compositor send frame callbacks to a surface it shows; one that never does still
// shows a frame at most about a second old, as fresh as the frame-rate line's own figure, where a
// longer bound would show a cube frozen for seconds at a time. The window that is really not shown
// costs one pass a second, a sixtieth of what it costs shown at 60 Hz, and its cube turns by 0.1
// degree a second while away, which nobody can tell from standing still.
constexpr std::uint32_t kUnseenPassMs = 1000;

// How often the layer looks whether a Wayland compositor holds the window at its output's size
// (FollowCompositor).
constexpr std::uint32_t kFollowMs = 250;
// How often in a run the full screen is asked for again of a compositor that did not give it.
constexpr int kMostRetakes = 3;

// The form's window: the host the form runs on and the target its device presents to.
class DisplayWindow final : public FormHost, public platform::PresentTarget {
public:
    DisplayWindow(SDL_Window* window, const std::string& program, CompositorWatch* setupWatch)
        : window_(window),
          setupWatch_(setupWatch),
          windowId_(SDL_GetWindowID(window)),
          handle_(platform::RegisterWindow(this)),
          wayland_(WaylandConnection(window)) {
        const char* driver = SDL_GetCurrentVideoDriver();
        onX11_ = driver != nullptr && std::string_view(driver) == "x11";
        if (wayland_ != nullptr) waylandWatch_ = std::make_unique<WaylandWatch>(wayland_, program);
        // Before the screen is taken, so that what changes from the first look on is heard of.
        if (onX11_) desktopWatch_ = std::make_unique<DesktopWatch>(window);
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
        // The first dispatch comes after the first frame: set-up is over.
        if (setupWatch_ != nullptr) {
            setupWatch_->SetupDone();
            setupWatch_ = nullptr;
        }
        delivered_ = false;
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1) Handle(event);
        ThrowIfLost();
        TakeEndRequest();
        FollowDesktop();
        while (Hidden() && !delivered_ && !ended_) {
            if (SDL_WaitEventTimeout(&event, kHiddenWaitMs) == 1) {
                Handle(event);
                while (SDL_PollEvent(&event) == 1) Handle(event);
            }
            ThrowIfLost();
            TakeEndRequest();
        }
        WaitWhileUnseen();
    }

    // A window that the display does not show draws nothing, as a hidden one: the loop waits until
    // it is shown again, the form has been given an event, the run ends, or kUnseenPassMs have
    // passed.
    void WaitWhileUnseen() {
        const std::uint32_t since = SDL_GetTicks();
        while (presenter_ != nullptr && presenter_->Unseen() && !delivered_ && !ended_) {
            const std::uint32_t waited = SDL_GetTicks() - since;
            if (waited >= kUnseenPassMs) return;
            const int slice = static_cast<int>(std::min<std::uint32_t>(kUnseenPassMs - waited,
                                                                       kHiddenWaitMs));
            if (FAILED(presenter_->WaitUntilSeen(slice))) {
                ThrowIfLost();
                throw std::runtime_error(platform::LastFailureReason());
            }
            SDL_Event event;
            while (SDL_PollEvent(&event) == 1) Handle(event);
            ThrowIfLost();
            TakeEndRequest();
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
        // neither the hints nor, without a window manager, the place and the focus. Placed, the
        // window keeps the borderless hints SDL gives it, so that a window manager that starts
        // later does not frame it.
        if (mode_ != ScreenMode::kPlaced) FixFrame(window_);
        if (desktopWatch_ != nullptr) {
            desktopWatch_->Renew(window_);
            // What changed while the new window went unwatched is looked at once.
            desktopChanged_ = true;
        }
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

    // The desktop can change under the window with no event of SDL's that tells of it. On X11 a
    // window manager exits (and leaves the window where it was before full screen) or starts, or
    // the monitors are split anew (xrandr --setmonitor); when the server notifies one of these
    // (DesktopWatch), the layer looks, and holds the screen as it would have taken it in the new
    // desktop: placed over its monitor itself without a window manager, full screen granted by one
    // that has started. A change while the window is hidden or not yet full screen is looked at
    // once it is. On Wayland the layer looks every kFollowMs at the size SDL gives the full-screen
    // window (FollowCompositor), which asks the compositor nothing.
    void FollowDesktop() {
        if (mode_ == ScreenMode::kWindowed || !shown_) return;
        if (wayland_ != nullptr) {
            const std::uint32_t now = SDL_GetTicks();
            if (now - lastFollowed_ < kFollowMs) return;
            lastFollowed_ = now;
            return FollowCompositor();
        }
        if (!onX11_ || !desktopChanged_) return;
        desktopChanged_ = false;
        const bool managed = WindowManagerRuns(window_);
        if (mode_ == ScreenMode::kDesktop && !managed) {
            // SDL would keep the window at its windowed size while it believes it full screen.
            if (SDL_SetWindowFullscreen(window_, 0) != 0) {
                throw std::runtime_error(SdlError("cannot leave the full screen"));
            }
            mode_ = ScreenMode::kWindowed;
            Replace(PlaceOverDisplay());
        } else if (mode_ == ScreenMode::kPlaced && managed) {
            if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
                throw std::runtime_error(SdlError("cannot take the full screen"));
            }
            mode_ = ScreenMode::kDesktop;
            if (presenter_ != nullptr) presenter_->Resized();
        } else if (mode_ == ScreenMode::kPlaced) {
            SDL_Rect bounds;
            SDL_Rect held{};
            SDL_GetWindowPosition(window_, &held.x, &held.y);
            SDL_GetWindowSize(window_, &held.w, &held.h);
            if (MonitorBounds(window_, bounds) && !SDL_RectEquals(&bounds, &held)) {
                Replace(PlaceOverDisplay());
            }
        }
    }

    // On sway SDL 2.26 may keep its window at the windowed size although the compositor holds it
    // full screen (after a virtual keyboard has come and gone, for one): no configure with the
    // output's size reaches SDL's idea of the window, and the frame is drawn small in a corner.
    // A size that stays unlike the output's over two looks is asked for again, a few times at most.
    void FollowCompositor() {
        if (mode_ != ScreenMode::kDesktop) return;
        SDL_Rect bounds;
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return;
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        if (width == bounds.w && height == bounds.h) {
            unfitLooks_ = 0;
            return;
        }
        if (++unfitLooks_ < 2 || retakes_ >= kMostRetakes) return;
        unfitLooks_ = 0;
        ++retakes_;
        RetakeFullScreen();
    }

    void Replace(HRESULT placed) {
        if (FAILED(placed)) throw std::runtime_error(platform::LastFailureReason());
        if (presenter_ != nullptr) presenter_->Resized();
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
            case SDL_SYSWMEVENT:
                if (desktopWatch_ != nullptr && desktopWatch_->Changed(event)) {
                    desktopChanged_ = true;
                }
                if (presenter_ != nullptr) presenter_->Note(event);
                break;
            // The last window's close (the signals are the layer's own: TakeEndRequest).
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

    // A request to end by signal is a click, delivered once.
    void TakeEndRequest() {
        if (!EndRequested() || endRequestTaken_) return;
        endRequestTaken_ = true;
        Click();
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
    CompositorWatch* setupWatch_;  // bounds set-up's waits on a compositor, until set-up is over
    std::uint32_t windowId_;
    HWND handle_;
    std::unique_ptr<Presenter> presenter_;
    UINT width_ = 0;
    UINT height_ = 0;
    Form* form_ = nullptr;
    bool shown_ = false;
    bool ended_ = false;
    bool delivered_ = false;  // an event has reached the form in this dispatch
    bool endRequestTaken_ = false;
    bool onX11_ = false;
    std::uint32_t lastFollowed_ = 0;  // SDL's ticks when FollowCompositor last looked
    std::unique_ptr<DesktopWatch> desktopWatch_;  // on X11
    bool desktopChanged_ = false;  // the X desktop has changed since the layer last looked
    int unfitLooks_ = 0;  // looks in a row at a full-screen size unlike the output's (Wayland)
    int retakes_ = 0;     // full screens asked for again for it
    bool unmapped_ = false;   // on X11, as the server said at the last window event
    ScreenMode mode_ = ScreenMode::kWindowed;  // as asked of SDL last
    SDL_Rect windowed_{};  // where the window was before the layer placed it over its display
    wl_display* wayland_ = nullptr;  // SDL's connection, on a Wayland compositor
    std::unique_ptr<WaylandWatch> waylandWatch_;  // watches it until the window is gone
    bool lost_ = false;  // the display has gone away
};

}  // namespace

void CatchEndRequests() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = NoteEndRequest;
    // A signal ignored on the way in stays ignored (nohup's SIGHUP, a shell's SIGINT for a job
    // in the background), as the one who started the program asked.
    for (int request : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction inherited {};
        if (sigaction(request, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaction(request, &action, nullptr);
    }
    action.sa_handler = EndAfterGrace;
    sigaction(SIGALRM, &action, nullptr);
}

int RunOnDisplay(const std::string& program,
                 std::function<std::unique_ptr<Form>(FormHost&)> makeForm) {
    // The click that activates the window counts as a click too, as the platform's forms have
    // it; by default SDL drops it. A setting in the environment takes precedence.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SDL's own handlers would take SIGINT and SIGTERM over from the layer's (CatchEndRequests).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietWaylandLog();
    EndOnLostX11Connection(program);
    const DriverChoice choice = ChooseDriver();
    if (!choice.failure.empty()) {
        Report(program, choice.failure);
        return 1;
    }
    if (EndRequested()) return 0;
    std::unique_ptr<CompositorWatch> compositorWatch;
    if (choice.wayland) compositorWatch = std::make_unique<CompositorWatch>(program);
    SdlVideo video;
    if (!video.Ready()) {
        Report(program, std::string("no display: ") + SDL_GetError());
        return 1;
    }
    if (EndRequested()) return 0;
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
    DisplayWindow host(window, program, compositorWatch.get());
    if (EndRequested()) return 0;
    // Declared after the host, so the form and the device it holds go before the window that
    // the device presents to, whichever way the run ends.
    std::unique_ptr<Form> form = makeForm(host);
    host.SetForm(form.get());
    return RunForm(host, *form, program);
}

}  // namespace window
