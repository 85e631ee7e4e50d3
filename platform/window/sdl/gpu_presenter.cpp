// The GPU presenter: SDL's accelerated renderer with vsync. The frame goes up as a 32-bit streaming
// texture, only the parts that changed since the frame before, widened from R5G6B5 by the layer's
// own routine (by bit replication, as everywhere else: a GPU widens an R5G6B5 texture by v·255/31
// rounded, which comes out one lower for some values), is drawn with nearest sampling into a render
// target at the largest whole scale that fits, and that target is drawn with linear sampling into
// the frame's place on the renderer's output (the output's own pixels on HiDPI); the rest is
// cleared black. At a whole final scale the frame is drawn there with nearest sampling, at a whole
// scale of 1 with linear. On Wayland the presenter also tells whether the compositor shows the
// window (Unseen), from frame callbacks of its own.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window/frame_scaler.h"
#include "platform/window/sdl/presenter_kinds.h"

namespace window {
namespace {

class GpuPresenter final : public Presenter {
public:
    GpuPresenter(SDL_Window* window, int frameWidth, int frameHeight)
        : window_(window),
          frameWidth_(frameWidth),
          frameHeight_(frameHeight),
          widen_(frameWidth, frameHeight, {0, 0, frameWidth, frameHeight}, kTextureLayout),
          wide_(WidePitch() * static_cast<std::size_t>(frameHeight)) {}

    ~GpuPresenter() override {
        frames_.reset();
        if (watching_) SDL_DelEventWatch(OnRendererReset, this);
        if (wholeScaled_ != nullptr) SDL_DestroyTexture(wholeScaled_);
        if (frame_ != nullptr) SDL_DestroyTexture(frame_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    }

    GpuPresenter(const GpuPresenter&) = delete;
    GpuPresenter& operator=(const GpuPresenter&) = delete;

    HRESULT Make() {
        // A renderer that loses its textures says so by an event; what the texture held goes up
        // whole again.
        SDL_AddEventWatch(OnRendererReset, this);
        watching_ = true;
        // Making an OpenGL renderer makes SDL replace a window that is not an OpenGL one with one
        // that is; whoever set properties on the old one sets them again.
        renderer_ = SDL_CreateRenderer(window_, -1,
                                       SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (renderer_ == nullptr) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlFailure("cannot make a GPU renderer"));
        }
        if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE) != 0) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlFailure("cannot set the bar colour"));
        }
        frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                   frameWidth_, frameHeight_);
        if (frame_ == nullptr) {
            return platform::Fail(D3DERR_OUTOFVIDEOMEMORY, SdlFailure("cannot make the frame texture"));
        }
        // After the renderer, which may have made SDL make the window and its surface anew.
        if (const char* driver = SDL_GetCurrentVideoDriver();
            driver != nullptr && std::string_view(driver) == "wayland") {
            if (const HRESULT hr = WaylandFrames::Make(window_, frames_); FAILED(hr)) return hr;
        }
        // Lets the renderer see the window's size before the first frame; the input events this
        // collects stay queued for the next dispatch.
        SDL_PumpEvents();
        return Layout();
    }

    // Widening the frame is the one copy of it; only what changed is widened and goes up.
    HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                    const FrameChanges& changes) override {
        if (static_cast<int>(width) != frameWidth_ || static_cast<int>(height) != frameHeight_) {
            return platform::Fail(D3DERR_INVALIDCALL, "display: frame size differs from the screen");
        }
        // The output's size can change without a window event (a compositor's late answer to
        // full screen), and asking is cheap.
        int outputWidth = 0;
        int outputHeight = 0;
        if (SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) != 0) {
            return platform::Fail(E_FAIL, SdlFailure("cannot read the screen's size"));
        }
        if (stale_ || outputWidth != outputWidth_ || outputHeight != outputHeight_) {
            if (const HRESULT hr = Layout(); FAILED(hr)) return hr;
        }
        damage_.Clear();
        if (textureStale_ || !AddChanges(changes, widen_, damage_)) {
            damage_.Clear();
            damage_.Add(widen_.Rect());
        }
        for (const FrameRect& part : damage_.Rects()) {
            widen_.ScalePart(pixels, pitch, wide_.data(), WidePitch(), part);
            const SDL_Rect place{part.x, part.y, part.width, part.height};
            const std::uint8_t* from = wide_.data() + static_cast<std::size_t>(part.y) * WidePitch() +
                                       static_cast<std::size_t>(part.x) * 4;
            if (SDL_UpdateTexture(frame_, &place, from, static_cast<int>(WidePitch())) != 0) {
                return platform::Fail(E_FAIL, SdlFailure("cannot update the frame texture"));
            }
        }
        textureStale_ = false;
        SDL_Texture* scaled = frame_;
        if (wholeScaled_ != nullptr) {
            if (SDL_SetRenderTarget(renderer_, wholeScaled_) != 0 ||
                SDL_RenderCopy(renderer_, frame_, nullptr, nullptr) != 0 ||
                SDL_SetRenderTarget(renderer_, nullptr) != 0) {
                return platform::Fail(E_FAIL, SdlFailure("cannot scale the frame"));
            }
            scaled = wholeScaled_;
        }
        if (SDL_RenderClear(renderer_) != 0) {
            return platform::Fail(E_FAIL, SdlFailure("cannot clear the screen"));
        }
        const SDL_Rect place{rect_.x, rect_.y, rect_.width, rect_.height};
        if (SDL_RenderCopy(renderer_, scaled, nullptr, &place) != 0) {
            return platform::Fail(E_FAIL, SdlFailure("cannot draw the frame"));
        }
        // With vsync asked for, this waits for the vertical blank, as a full-screen device with the
        // default presentation interval does.
        return PresentAndWatch();
    }

    void Resized() override {
        stale_ = true;
        textureStale_ = true;
    }

    // Without a logical size SDL's renderer leaves mouse events in the window's coordinates.
    SDL_Point WindowPoint(int x, int y) const override { return {x, y}; }

    const char* Name() const override { return "gpu"; }

    bool Unseen() const override { return unseen_; }

    HRESULT WaitUntilSeen(int ms) override {
        if (frames_ == nullptr) return D3D_OK;
        bool answered = false;
        const HRESULT hr = frames_->WaitForAnswers(ms, answered);
        if (answered) unseen_ = false;
        return hr;
    }

private:
    static int OnRendererReset(void* data, SDL_Event* event) {
        if (event->type == SDL_RENDER_TARGETS_RESET || event->type == SDL_RENDER_DEVICE_RESET) {
            static_cast<GpuPresenter*>(data)->textureStale_ = true;
        }
        return 0;
    }

    // On Wayland SDL's vsync waits for the compositor's frame callback a few frames at most (10 in
    // SDL 2.26, 3 in 2.32) and then draws all the same, so a window the compositor does not show
    // would go on drawing several frames a second. The presenter asks for a frame callback of its
    // own with the same commits as SDL's: one asked for before this present and still unanswered
    // after SDL's wait means that the compositor does not show the window.
    HRESULT PresentAndWatch() {
        int before = 0;
        if (frames_ != nullptr) {
            if (const HRESULT hr = frames_->Unanswered(before); FAILED(hr)) return hr;
            if (before == 0) frames_->Ask();
        }
        SDL_RenderPresent(renderer_);
        if (frames_ != nullptr) {
            int after = 0;
            if (const HRESULT hr = frames_->Unanswered(after); FAILED(hr)) return hr;
            unseen_ = before > 0 && after > 0;
        }
        return D3D_OK;
    }

    std::size_t WidePitch() const { return static_cast<std::size_t>(frameWidth_) * 4; }

    // SDL_PIXELFORMAT_RGB888: 32-bit pixels, red in bits 16 to 23, the top byte unused.
    static constexpr PixelLayout kTextureLayout{.redShift = 16, .greenShift = 8, .blueShift = 0};

    // Where the frame goes on the output, and the render target at the whole scale when the
    // final size is not itself a whole multiple of the frame.
    HRESULT Layout() {
        stale_ = false;
        if (SDL_GetRendererOutputSize(renderer_, &outputWidth_, &outputHeight_) != 0) {
            return platform::Fail(E_FAIL, SdlFailure("cannot read the screen's size"));
        }
        rect_ = FitFrame(frameWidth_, frameHeight_, outputWidth_, outputHeight_);
        const int scale = WholeScale(frameWidth_, frameHeight_, rect_);
        const bool whole = rect_.width == scale * frameWidth_ && rect_.height == scale * frameHeight_;
        // At a whole scale of 1 the linear step alone is the rule: no target is needed.
        const bool direct = whole || scale == 1;
        if (SDL_SetTextureScaleMode(frame_, whole || !direct ? SDL_ScaleModeNearest
                                                            : SDL_ScaleModeLinear) != 0) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlFailure("cannot set the frame's scaling"));
        }
        const int targetWidth = direct ? 0 : scale * frameWidth_;
        const int targetHeight = direct ? 0 : scale * frameHeight_;
        if (targetWidth == targetWidth_ && targetHeight == targetHeight_) return D3D_OK;
        if (wholeScaled_ != nullptr) {
            SDL_DestroyTexture(wholeScaled_);
            wholeScaled_ = nullptr;
        }
        targetWidth_ = targetHeight_ = 0;
        if (direct) return D3D_OK;
        if (SDL_RenderTargetSupported(renderer_) != SDL_TRUE) {
            return platform::Fail(D3DERR_NOTAVAILABLE,
                                  "display: the GPU renderer cannot draw into a texture");
        }
        wholeScaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_TARGET, targetWidth, targetHeight);
        if (wholeScaled_ == nullptr) {
            return platform::Fail(D3DERR_OUTOFVIDEOMEMORY, SdlFailure("cannot make the scaling target"));
        }
        if (SDL_SetTextureScaleMode(wholeScaled_, SDL_ScaleModeLinear) != 0) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlFailure("cannot set the frame's scaling"));
        }
        targetWidth_ = targetWidth;
        targetHeight_ = targetHeight;
        return D3D_OK;
    }

    SDL_Window* window_;
    int frameWidth_;
    int frameHeight_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;  // the frame widened to 32 bits
    FrameScaler widen_;             // R5G6B5 to the texture's pixels, at the frame's own size
    std::vector<std::uint8_t> wide_;  // the frame widened, from which its changes go up
    ScreenDamage damage_;             // what goes up of this frame
    bool textureStale_ = true;        // the texture is to go up whole
    bool watching_ = false;           // for the renderer's reset events
    SDL_Texture* wholeScaled_ = nullptr;  // at the whole scale, when that is neither 1 nor final
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    FrameRect rect_;
    bool stale_ = true;
    std::unique_ptr<WaylandFrames> frames_;  // on Wayland, the window's frame callbacks
    bool unseen_ = false;
};

}  // namespace

HRESULT MakeGpuPresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                         std::unique_ptr<Presenter>& out) {
    auto presenter = std::make_unique<GpuPresenter>(window, static_cast<int>(frameWidth),
                                                    static_cast<int>(frameHeight));
    if (const HRESULT hr = presenter->Make(); FAILED(hr)) return hr;
    out = std::move(presenter);
    return D3D_OK;
}

}  // namespace window
