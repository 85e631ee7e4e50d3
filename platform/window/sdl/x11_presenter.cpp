// The direct presenter on X11: the frame converted and scaled by the layer's own routine straight
// into the window's surface, which SDL's X11 driver keeps in shared memory (MIT-SHM) when its
// framebuffer acceleration is off. The surface keeps what it showed, so only the screen pixels the
// frame's changes reach are drawn again and pushed to the server, and nothing for a frame that
// changed nothing. A clock at
// the output's refresh rate paces it: the server has no vertical blank to wait for.
#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/window/frame_scaler.h"
#include "platform/window/sdl/presenter_kinds.h"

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

    HRESULT Make() {
        // Read once per video driver, when the first window surface is made: without it SDL may
        // put the surface behind an OpenGL texture, which is what this presenter exists to avoid.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
        SDL_PumpEvents();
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
        damage_.Clear();
        if (pushWhole_ || !AddChanges(changes, *scaler_, damage_)) {
            damage_.Clear();
            damage_.Add(rect_);
        }
        auto* target = staging_.empty() ? static_cast<std::uint8_t*>(surface_->pixels) : staging_.data();
        const std::size_t targetPitch =
            staging_.empty() ? static_cast<std::size_t>(surface_->pitch) : StagingPitch();
        int count = 0;
        for (const FrameRect& part : damage_.Rects()) {
            scaler_->ScalePart(pixels, pitch, target, targetPitch, part);
            if (!staging_.empty() && FAILED(ConvertStaging(part))) {
                return platform::Fail(E_FAIL, SdlFailure("cannot convert the frame to the screen's format"));
            }
            sent_[count++] = SDL_Rect{part.x, part.y, part.width, part.height};
        }
        if (pushWhole_) {
            sent_[0] = SDL_Rect{0, 0, surfaceWidth_, surfaceHeight_};
            count = 1;
        }
        // A frame that changed nothing sends nothing; the clock paces it all the same.
        if (count > 0 && SDL_UpdateWindowSurfaceRects(window_, sent_.data(), count) != 0) {
            return platform::Fail(E_FAIL, SdlFailure("cannot show the frame"));
        }
        pushWhole_ = false;
        clock_.WaitForTick();
        return D3D_OK;
    }

    // Also after the window was exposed: the server keeps no copy of what it showed.
    void Resized() override { stale_ = true; }

    SDL_Point WindowPoint(int x, int y) const override { return {x, y}; }

    const char* Name() const override { return "x11-surface"; }

private:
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
    ScreenDamage damage_;    // what this frame draws again
    std::array<SDL_Rect, ScreenDamage::kMostRects> sent_{};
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
