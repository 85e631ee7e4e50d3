// The direct presenter on X11: the frame converted and scaled by the layer's own routine straight
// into the window's surface, which SDL's X11 driver keeps in shared memory (MIT-SHM) when its
// framebuffer acceleration is off. The surface keeps what it showed, so only the screen pixels the
// frame's changes reach are drawn again and pushed to the server, and nothing for a frame that
// changed nothing. A clock at
// the output's refresh rate paces it: the server has no vertical blank to wait for. The server
// keeps no copy of the window either, so what another client draws over it stays there until the
// window is drawn again: the server's DAMAGE extension reports drawing into the window by anyone,
// and what others drew is put again from the surface at the next frame (OwnPuts).
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/window/frame_scaler.h"
#include "platform/window/sdl/own_puts.h"
#include "platform/window/sdl/presenter_kinds.h"

// Last: Xlib's macros (None, Bool, Status, ...) should reach nothing above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace window {
namespace {

// Where the routine can write a surface's pixels itself: 32 bits, 8-bit channels at whole bytes.
std::optional<PixelLayout> LayoutOf(const SDL_PixelFormat& format) {
    if (format.BytesPerPixel != 4 || format.Rloss != 0 || format.Gloss != 0 || format.Bloss != 0 ||
        format.Rshift % 8 != 0 || format.Gshift % 8 != 0 || format.Bshift % 8 != 0) {
        return std::nullopt;
    }
    return PixelLayout{.redShift = format.Rshift, .greenShift = format.Gshift,
                       .blueShift = format.Bshift};
}

class X11SurfacePresenter final : public Presenter {
public:
    X11SurfacePresenter(SDL_Window* window, int frameWidth, int frameHeight)
        : window_(window), frameWidth_(frameWidth), frameHeight_(frameHeight) {
        clock_.SetRate(RefreshRate(window));
    }

    ~X11SurfacePresenter() override {
        if (damage_ != 0) XDamageDestroy(display_, damage_);
    }

    X11SurfacePresenter(const X11SurfacePresenter&) = delete;
    X11SurfacePresenter& operator=(const X11SurfacePresenter&) = delete;

    HRESULT Make() {
        // Read once per video driver, when the first window surface is made: without it SDL may
        // put the surface behind an OpenGL texture, which is what this presenter exists to avoid.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
        SDL_PumpEvents();
        WatchDamage();
        return Layout();
    }

    HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                    const FrameChanges& changes) override {
        if (static_cast<int>(width) != frameWidth_ || static_cast<int>(height) != frameHeight_) {
            return platform::Fail(D3DERR_INVALIDCALL, "display: frame size differs from the screen");
        }
        // SDL replaces the surface when the window's size changes; asking is cheap.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (stale_ || surface != surface_ || surface == nullptr || surface->w != surfaceWidth_ ||
            surface->h != surfaceHeight_ || surface->pixels != surfacePixels_) {
            if (const HRESULT hr = Layout(); FAILED(hr)) return hr;
        }
        // The surface holds the frame before, as shown: only what changed is drawn over it.
        changed_.Clear();
        if (pushWhole_ || !AddChanges(changes, *scaler_, changed_)) {
            changed_.Clear();
            changed_.Add(rect_);
        }
        auto* target = staging_.empty() ? static_cast<std::uint8_t*>(surface_->pixels) : staging_.data();
        const std::size_t targetPitch =
            staging_.empty() ? static_cast<std::size_t>(surface_->pitch) : StagingPitch();
        int count = 0;
        for (const FrameRect& part : changed_.Rects()) {
            scaler_->ScalePart(pixels, pitch, target, targetPitch, part);
            if (!staging_.empty() && FAILED(ConvertStaging(part))) {
                return platform::Fail(E_FAIL, SdlFailure("cannot convert the frame to the screen's format"));
            }
            sent_[count++] = SDL_Rect{part.x, part.y, part.width, part.height};
        }
        // What others drew over the window is put again as the surface holds it.
        for (const FrameRect& part : repairs_.Rects()) {
            sent_[count++] = SDL_Rect{part.x, part.y, part.width, part.height};
        }
        repairs_.Clear();
        if (pushWhole_) {
            sent_[0] = SDL_Rect{0, 0, surfaceWidth_, surfaceHeight_};
            count = 1;
        }
        // A frame that changed nothing sends nothing; the clock paces it all the same.
        if (count > 0) {
            const unsigned long first = display_ != nullptr ? NextRequest(display_) : 0;
            if (SDL_UpdateWindowSurfaceRects(window_, sent_.data(), count) != 0) {
                return platform::Fail(E_FAIL, SdlFailure("cannot show the frame"));
            }
            // SDL ends its puts with a sync, one request, after which others' drawing carries the
            // sync's number.
            if (display_ != nullptr) {
                ownPuts_.Record(first, NextRequest(display_) - 1, sent_.data(), count);
            }
        }
        pushWhole_ = false;
        clock_.WaitForTick();
        return D3D_OK;
    }

    // Also after the window was exposed: the server keeps no copy of what it showed.
    void Resized() override { stale_ = true; }

    // Damage to the window that is not the presenter's own puts is repaired at the next frame.
    void Note(const SDL_Event& event) override {
        if (damage_ == 0 || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
            event.syswm.msg->subsystem != SDL_SYSWM_X11) {
            return;
        }
        const XEvent& x = event.syswm.msg->msg.x11.event;
        if (x.type != damageEvents_ + XDamageNotify) return;
        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(x);
        if (notify.damage != damage_) return;
        const SDL_Rect area{notify.area.x, notify.area.y, notify.area.width, notify.area.height};
        if (ownPuts_.Own(notify.serial, area)) return;
        const int left = std::max(0, area.x), top = std::max(0, area.y);
        const int right = std::min(surfaceWidth_, area.x + area.w);
        const int bottom = std::min(surfaceHeight_, area.y + area.h);
        if (right > left && bottom > top) repairs_.Add({left, top, right - left, bottom - top});
    }

    SDL_Point WindowPoint(int x, int y) const override { return {x, y}; }

    const char* Name() const override { return "x11-surface"; }

private:
    // Asks the server to report every drawing into the window, one rectangle at a time, as
    // SDL_SYSWMEVENT. Without the DAMAGE extension nothing is repaired but what an expose asks.
    void WatchDamage() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
            return;
        }
        int errorBase = 0;
        if (!XDamageQueryExtension(info.info.x11.display, &damageEvents_, &errorBase)) return;
        display_ = info.info.x11.display;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        damage_ = XDamageCreate(display_, info.info.x11.window, XDamageReportRawRectangles);
    }

    // The surface as it is, the frame's place on it, the tables, and the black bars around it.
    HRESULT Layout() {
        surface_ = SDL_GetWindowSurface(window_);
        if (surface_ == nullptr) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlFailure("cannot get the window's surface"));
        }
        stale_ = false;
        clock_.SetRate(RefreshRate(window_));
        const bool sameSize = surface_->w == surfaceWidth_ && surface_->h == surfaceHeight_;
        surfaceWidth_ = surface_->w;
        surfaceHeight_ = surface_->h;
        surfacePixels_ = surface_->pixels;
        const std::optional<PixelLayout> layout = LayoutOf(*surface_->format);
        if (!sameSize || !scaler_ || layout.has_value() == staging_.empty() ||
            (layout && !SameLayout(*layout))) {
            rect_ = FitFrame(frameWidth_, frameHeight_, surfaceWidth_, surfaceHeight_);
            layout_ = layout.value_or(PixelLayout{});
            scaler_.emplace(frameWidth_, frameHeight_, rect_, layout_);
            if (layout) {
                staging_.clear();
                staging_.shrink_to_fit();
            } else {
                // A rare screen format: scaled into 32-bit XRGB first, then converted.
                staging_.assign(StagingPitch() * static_cast<std::size_t>(surfaceHeight_), 0);
            }
        }
        const FrameRect whole{0, 0, surfaceWidth_, surfaceHeight_};
        if (staging_.empty()) {
            FillBars(static_cast<std::uint8_t*>(surface_->pixels), surface_->pitch, surfaceWidth_,
                     surfaceHeight_, rect_);
        } else {
            FillBars(staging_.data(), StagingPitch(), surfaceWidth_, surfaceHeight_, rect_);
            if (FAILED(ConvertStaging(whole))) {
                return platform::Fail(E_FAIL, SdlFailure("cannot convert to the screen's format"));
            }
        }
        pushWhole_ = true;
        repairs_.Clear();
        return D3D_OK;
    }

    bool SameLayout(const PixelLayout& layout) const {
        return layout.redShift == layout_.redShift && layout.greenShift == layout_.greenShift &&
               layout.blueShift == layout_.blueShift;
    }

    std::size_t StagingPitch() const { return static_cast<std::size_t>(surfaceWidth_) * 4; }

    HRESULT ConvertStaging(const FrameRect& area) {
        const std::uint8_t* from = staging_.data() + static_cast<std::size_t>(area.y) * StagingPitch() +
                                   static_cast<std::size_t>(area.x) * 4;
        auto* to = static_cast<std::uint8_t*>(surface_->pixels) +
                   static_cast<std::ptrdiff_t>(area.y) * surface_->pitch +
                   static_cast<std::ptrdiff_t>(area.x) * surface_->format->BytesPerPixel;
        if (SDL_ConvertPixels(area.width, area.height, SDL_PIXELFORMAT_RGB888, from,
                              static_cast<int>(StagingPitch()), surface_->format->format, to,
                              surface_->pitch) != 0) {
            return E_FAIL;
        }
        return D3D_OK;
    }

    SDL_Window* window_;
    int frameWidth_;
    int frameHeight_;
    SDL_Surface* surface_ = nullptr;  // SDL's, valid until the window's size changes
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    void* surfacePixels_ = nullptr;
    FrameRect rect_;
    PixelLayout layout_;
    std::optional<FrameScaler> scaler_;
    std::vector<std::uint8_t> staging_;  // only for a screen format the routine does not write
    RefreshClock clock_;
    bool stale_ = true;
    bool pushWhole_ = true;  // the bars as well as the frame, once after a layout
    ScreenDamage changed_;   // what this frame draws again
    ScreenDamage repairs_;   // what others drew over the window since the last frame
    std::array<SDL_Rect, OwnPuts::kMostRects> sent_{};
    Display* display_ = nullptr;  // SDL's, while the server reports damage
    Damage damage_ = 0;
    int damageEvents_ = 0;  // DAMAGE's first event code
    OwnPuts ownPuts_;
};

}  // namespace

HRESULT MakeX11SurfacePresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                                std::unique_ptr<Presenter>& out) {
    auto presenter = std::make_unique<X11SurfacePresenter>(window, static_cast<int>(frameWidth),
                                                           static_cast<int>(frameHeight));
    if (const HRESULT hr = presenter->Make(); FAILED(hr)) return hr;
    out = std::move(presenter);
    return D3D_OK;
}

}  // namespace window
