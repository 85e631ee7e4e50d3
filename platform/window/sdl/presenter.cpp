// Which presenter a window gets: the GPU one when GL's renderer is a real GPU, the direct one for
// the window's display server otherwise, or the one PRISMATICA_PRESENTER names.
#include "platform/window/sdl/presenter.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/window/sdl/presenter_kinds.h"

// Last: on X11 it brings in Xlib, whose macros nothing above should see.
#include <SDL_syswm.h>

namespace window {
namespace {

enum class Choice { kAuto, kGpu, kDirect };

HRESULT ReadChoice(Choice& choice) {
    const char* asked = std::getenv("PRISMATICA_PRESENTER");
    if (asked == nullptr || *asked == '\0') {
        choice = Choice::kAuto;
    } else if (std::string_view(asked) == "gpu") {
        choice = Choice::kGpu;
    } else if (std::string_view(asked) == "direct") {
        choice = Choice::kDirect;
    } else {
        return platform::Fail(E_INVALIDARG, std::string("PRISMATICA_PRESENTER=") + asked +
                                                ": not a presenter (gpu or direct)");
    }
    return D3D_OK;
}

// Mesa's software rasterisers and anything else that calls itself a software renderer. SDL counts
// every OpenGL renderer as accelerated, these among them, so GL's own name for itself decides.
bool IsSoftwareRenderer(std::string_view renderer) {
    for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "Software", "software"}) {
        if (renderer.find(name) != std::string_view::npos) return true;
    }
    return false;
}

// GL's GL_RENDERER string, asked through a hidden window of its own, so the form's window is never
// made an OpenGL one (SDL would replace it, and on Wayland give it an EGL surface) unless the GPU
// presenter is chosen. Empty when there is no OpenGL at all.
std::string GlRendererName() {
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) return {};
    std::string name;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe); context != nullptr) {
        constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
        using GetString = const unsigned char* (*)(unsigned);
        auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        if (getString != nullptr) {
            if (const unsigned char* renderer = getString(kGlRenderer); renderer != nullptr) {
                name = reinterpret_cast<const char*>(renderer);
            }
        }
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return name;
}

SDL_SYSWM_TYPE Subsystem(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return SDL_SYSWM_UNKNOWN;
    return info.subsystem;
}

HRESULT MakeDirectPresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                            std::unique_ptr<Presenter>& out) {
    switch (Subsystem(window)) {
        case SDL_SYSWM_X11:
            return MakeX11SurfacePresenter(window, frameWidth, frameHeight, out);
        case SDL_SYSWM_WAYLAND:
            return MakeWaylandShmPresenter(window, frameWidth, frameHeight, out);
        default: {
            const char* driver = SDL_GetCurrentVideoDriver();
            return platform::Fail(D3DERR_NOTAVAILABLE,
                                  std::string("display: no direct presenter for SDL's \"") +
                                      (driver != nullptr ? driver : "unknown") + "\" driver");
        }
    }
}

}  // namespace

std::string SdlFailure(std::string_view what) {
    std::string line = "display: ";
    line += what;
    line += ": ";
    line += SDL_GetError();
    return line;
}

std::uint32_t PresentingWindowFlags() { return SDL_WINDOW_ALLOW_HIGHDPI; }

HRESULT MakePresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                      std::unique_ptr<Presenter>& out) {
    out.reset();
    Choice choice = Choice::kAuto;
    if (const HRESULT hr = ReadChoice(choice); FAILED(hr)) return hr;
    if (choice == Choice::kGpu) return MakeGpuPresenter(window, frameWidth, frameHeight, out);
    if (choice == Choice::kDirect) return MakeDirectPresenter(window, frameWidth, frameHeight, out);
    const std::string renderer = GlRendererName();
    if (!renderer.empty() && !IsSoftwareRenderer(renderer)) {
        return MakeGpuPresenter(window, frameWidth, frameHeight, out);
    }
    const HRESULT direct = MakeDirectPresenter(window, frameWidth, frameHeight, out);
    if (SUCCEEDED(direct) || renderer.empty()) return direct;
    // Where the display cannot be drawn to straight (a screen format SDL's window surface does not
    // know, such as 30-bit colour), GL's software renderer still shows the frame, at its cost.
    const std::string reason = platform::LastFailureReason();
    if (SUCCEEDED(MakeGpuPresenter(window, frameWidth, frameHeight, out))) return D3D_OK;
    out.reset();
    return platform::Fail(direct, reason);
}

}  // namespace window
