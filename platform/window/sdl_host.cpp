// The form's window on an SDL2 display: show, dispatch, unload and end for the form, and the
// full-screen presentation of the device's 640 x 480 R5G6B5 frames.
#include "platform/window/sdl_host.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/window/clock.h"
#include "platform/window/display_server.h"
#include "platform/window/key_codes.h"
#include "platform/window/presenter.h"
#include "platform/d3d8/present_target.h"

// Last: on X11 it brings in Xlib, whose macros nothing above should see.
#include <SDL_syswm.h>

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

// SDL's drivers that draw nowhere. When no X11 or Wayland server answers, SDL falls back to one of
// them on its own, and a program started that way would run with nothing on any screen; so unless
// the user asked for the driver, landing on one of these means there is no display.
bool DrawsNowhere(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

bool DriverAskedFor() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);  // the environment variable, too
    return asked != nullptr && *asked != '\0';
}

// Takes the minimise and maximise buttons and the window menu off the frame, leaving the title and
// the close button, where the window manager honours the Motif hints that X window managers read
// (openbox, for one, keeps its buttons); SDL has no call for it. Elsewhere the frame keeps what the
// window manager gives a fixed-size window.
void FixFrame(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    // The Motif hints record: flags, functions, decorations, input mode, status.
    constexpr long kHasFunctions = 1, kHasDecorations = 2;
    constexpr long kFunctionMove = 4, kFunctionClose = 32;
    constexpr long kDecorationBorder = 2, kDecorationTitle = 8;
    long hints[5] = {kHasFunctions | kHasDecorations, kFunctionMove | kFunctionClose,
                     kDecorationBorder | kDecorationTitle, 0, 0};
    const Atom property = XInternAtom(info.info.x11.display, "_MOTIF_WM_HINTS", False);
    if (property != None) {
        XChangeProperty(info.info.x11.display, info.info.x11.window, property, property, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
    }
#else
    (void)window;
#endif
}

// SDL's connection to the Wayland compositor, when the window is on one.
wl_display* WaylandConnection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND) {
        return info.info.wl.display;
    }
#else
    (void)window;
#endif
    return nullptr;
}

// The first driver of SDL_VIDEODRIVER's list is "wayland".
bool WaylandAskedFor() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked == nullptr) return false;
    const std::string_view list(asked);
    const std::string_view first = list.substr(0, list.find(','));
    return first.size() == 7 && SDL_strncasecmp(first.data(), "wayland", 7) == 0;
}

// SDL 2.26's Wayland driver crashes in SDL_Init, setting up the mouse, on a compositor that offers
// no seat; and without a seat no key or click could reach the program anyway. So the compositor is
// asked first: without a seat, an X display takes its place when there is one (SDL tries X11 first,
// but moves on to Wayland when the X server does not answer), else set-up fails.
struct SeatCheck {
    std::string failure;  // set-up fails with this line
    bool x11Instead = false;  // SDL is told to use X11
};

SeatCheck KeepOffSeatlessCompositor() {
    if (DriverAskedFor() && !WaylandAskedFor()) return {};
    if (ProbeWaylandSeat() != WaylandSeat::kNoSeat) return {};
    const char* x11 = std::getenv("DISPLAY");
    if (!WaylandAskedFor() && x11 != nullptr && *x11 != '\0') {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        return {.failure = {}, .x11Instead = true};
    }
    return {.failure = "display " + WaylandDisplayName() +
                       ": the Wayland compositor offers no seat, so no key or click could reach "
                       "the program"};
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
    }

    void DispatchEvents() override {
        if (ended_ || form_ == nullptr) return;
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1) {
            switch (event.type) {
                case SDL_KEYUP:
                    if (event.key.repeat == 0) DeliverKeyUp(event.key.keysym);
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (event.button.windowID == windowId_ && OverWindow(event.button)) {
                        form_->Click();
                    }
                    break;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE) form_->Click();
                    break;
                // The last window's close, Ctrl+C and SIGTERM (SDL's own signal handlers).
                case SDL_QUIT:
                    form_->Click();
                    break;
                default:
                    break;
            }
        }
        // SDL turns a lost Wayland connection into SDL_QUIT, which must not pass for a request
        // to end: the loop ends with an error instead. (A lost X connection ends the process in
        // Xlib's handler.)
        if (wayland_ != nullptr) {
            const std::string lost = WaylandConnectionLost(wayland_);
            if (!lost.empty()) {
                lost_ = true;
                throw std::runtime_error(lost);
            }
        }
    }

    std::string DisplayLost() override {
        if (waylandWatch_ == nullptr) return {};
        std::string lost = waylandWatch_->TakeLoss();
        if (!lost.empty()) lost_ = true;
        return lost;
    }

    void Unload() override {
        DropRenderer();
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
        DropRenderer();
        const HRESULT hr = MakeScreen(static_cast<int>(width), static_cast<int>(height), fullScreen);
        if (FAILED(hr)) {
            DropRenderer();
            return hr;
        }
        return D3D_OK;
    }

    HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                    FrameLifetime) override {
        if (presenter_ == nullptr) {
            return platform::Fail(D3DERR_INVALIDCALL, "display: no screen to present to");
        }
        return presenter_->Present(pixels, width, height, pitch);
    }

    void ReleaseScreen() override {
        DropRenderer();
        // Nothing to give back to a compositor that has gone.
        if (lost_) return;
        if (window_ != nullptr && fullScreen_ && SDL_SetWindowFullscreen(window_, 0) != 0) {
            // The device is going away and has nobody to tell; the reason stays on record.
            platform::Fail(E_FAIL, SdlError("cannot leave the full screen"));
        }
        fullScreen_ = false;
    }

private:
    HRESULT MakeScreen(int width, int height, bool fullScreen) {
        if (const HRESULT hr = MakePresenter(window_, static_cast<UINT>(width),
                                             static_cast<UINT>(height), presenter_);
            FAILED(hr)) {
            return hr;
        }
        // The GPU presenter's OpenGL renderer makes SDL replace the window with one of its own
        // kind.
        FixFrame(window_);
        if (fullScreen) {
            // Full screen on the desktop's own mode: no mode switch on a modern screen; the
            // presenter scales the frame up instead.
            if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
                return platform::Fail(D3DERR_NOTAVAILABLE, SdlError("cannot take the full screen"));
            }
            // Remembered rather than read back: on a Wayland compositor the window's flags show
            // full screen only once the compositor has confirmed it, which may be later.
            fullScreen_ = true;
        } else {
            if (fullScreen_ && SDL_SetWindowFullscreen(window_, 0) != 0) {
                return platform::Fail(D3DERR_NOTAVAILABLE, SdlError("cannot leave the full screen"));
            }
            fullScreen_ = false;
            SDL_SetWindowSize(window_, width, height);
        }
        // Lets the presenter see the window's new size before the first frame; the input events
        // this collects stay queued for the next dispatch.
        SDL_PumpEvents();
        presenter_->Resized();
        return D3D_OK;
    }

    void DropRenderer() { presenter_.reset(); }

    void DeliverKeyUp(const SDL_Keysym& key) {
        const bool numLock = (key.mod & KMOD_NUM) != 0;
        const std::int16_t keyCode = VirtualKeyFromScancode(key.scancode, numLock);
        if (keyCode != 0) form_->KeyUp(keyCode, ShiftStateFromModifiers(key.mod));
    }

    // A release counts as a click only over the window: SDL keeps sending button events to a
    // window that the press started in, wherever the pointer is let go.
    bool OverWindow(const SDL_MouseButtonEvent& button) const {
        if (window_ == nullptr) return false;
        SDL_Point point{button.x, button.y};
        if (presenter_ != nullptr) point = presenter_->WindowPoint(button.x, button.y);
        const int x = point.x;
        const int y = point.y;
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        return x >= 0 && y >= 0 && x < width && y < height;
    }

    SDL_Window* window_;
    std::uint32_t windowId_;
    HWND handle_;
    std::unique_ptr<Presenter> presenter_;
    Form* form_ = nullptr;
    bool ended_ = false;
    bool fullScreen_ = false;  // as asked of SDL last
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
    if (!DriverAskedFor() && DrawsNowhere(driver)) {
        Report(program, std::string("no display: no X11 or Wayland display answered (SDL fell back "
                                    "to its \"") + driver + "\" driver, which shows nothing)");
        return 1;
    }

    // No SDL_WINDOW_RESIZABLE: a fixed frame, which also takes the maximise button away where the
    // window manager honours the fixed size.
    SDL_Window* window = SDL_CreateWindow(kCaption, SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, kClientWidth, kClientHeight,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR |
                                              PresentingWindowFlags());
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
