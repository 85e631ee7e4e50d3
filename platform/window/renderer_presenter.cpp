// The presenter on SDL's own renderer: the frame uploaded into a streaming texture and drawn with
// the renderer's logical size, which letterboxes it with black bars; a hardware renderer where
// there is one, else SDL's software renderer.
#include "platform/window/presenter.h"

#include <SDL.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace window {
namespace {

std::string SdlError(std::string_view what) {
    std::string line = "display: ";
    line += what;
    line += ": ";
    line += SDL_GetError();
    return line;
}

class RendererPresenter final : public Presenter {
public:
    RendererPresenter(SDL_Renderer* renderer, UINT width, UINT height)
        : renderer_(renderer), width_(width), height_(height) {}

    ~RendererPresenter() override {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
    }

    RendererPresenter(const RendererPresenter&) = delete;
    RendererPresenter& operator=(const RendererPresenter&) = delete;

    HRESULT SetUp() {
        const int width = static_cast<int>(width_);
        const int height = static_cast<int>(height_);
        // The frame fills the screen with its shape kept: black bars where the screen is wider.
        if (SDL_RenderSetLogicalSize(renderer_, width, height) != 0) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlError("cannot scale the frame"));
        }
        if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE) != 0) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlError("cannot set the bar colour"));
        }
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565,
                                     SDL_TEXTUREACCESS_STREAMING, width, height);
        if (texture_ == nullptr) {
            return platform::Fail(D3DERR_OUTOFVIDEOMEMORY, SdlError("cannot make the frame texture"));
        }
        if (SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear) != 0) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlError("cannot set the frame's scaling"));
        }
        return D3D_OK;
    }

    HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch) override {
        if (width != width_ || height != height_) {
            return platform::Fail(D3DERR_INVALIDCALL, "display: frame size differs from the screen");
        }
        const int pitchBytes = static_cast<int>(pitch * sizeof(WORD));
        if (SDL_UpdateTexture(texture_, nullptr, pixels, pitchBytes) != 0) {
            return platform::Fail(E_FAIL, SdlError("cannot update the frame texture"));
        }
        if (SDL_RenderClear(renderer_) != 0) {
            return platform::Fail(E_FAIL, SdlError("cannot clear the screen"));
        }
        if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) {
            return platform::Fail(E_FAIL, SdlError("cannot draw the frame"));
        }
        // With vsync asked for, this waits for the vertical blank.
        SDL_RenderPresent(renderer_);
        return D3D_OK;
    }

    // The logical size lays the frame out again by itself.
    void Resized() override {}

    SDL_Point WindowPoint(int x, int y) const override {
        // The renderer has turned the position into frame coordinates; turn it back.
        SDL_Point point{x, y};
        SDL_RenderLogicalToWindow(renderer_, static_cast<float>(x), static_cast<float>(y), &point.x,
                                  &point.y);
        return point;
    }

    const char* Name() const override { return "gpu"; }

private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    UINT width_;
    UINT height_;
};

}  // namespace

std::uint32_t PresentingWindowFlags() { return 0; }

HRESULT MakePresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                      std::unique_ptr<Presenter>& out) {
    out.reset();
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
    }
    if (renderer == nullptr) {
        return platform::Fail(D3DERR_NOTAVAILABLE, SdlError("cannot make a renderer"));
    }
    auto presenter = std::make_unique<RendererPresenter>(renderer, frameWidth, frameHeight);
    const HRESULT hr = presenter->SetUp();
    if (FAILED(hr)) return hr;
    out = std::move(presenter);
    return D3D_OK;
}

}  // namespace window
