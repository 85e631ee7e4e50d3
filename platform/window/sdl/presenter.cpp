// Which presenter a window gets: the GPU one when GL's renderer is a real GPU that draws, the
// direct one for the window's display server otherwise, or the one PRISMATICA_PRESENTER names.
//
// GL is asked in a child process of its own, forked from the program, so that it runs in the same
// address space limits as the program would: a driver that crashes, hangs or runs out of memory
// there (llvmpipe under an address-space limit, for one) only means that GL cannot be used, and the
// program's own process and its window are untouched. The child makes no window: it asks GL the
// way SDL's renderer would (GLX on X11, EGL on Wayland), on a connection of its own to the window's
// display server, for a context on a pbuffer or without a surface.
#include "platform/window/sdl/presenter.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

bool AddressSpaceLimited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// llvmpipe starts two threads per core, and glibc's malloc gives each thread that allocates an
// arena of its own, each reserving 64 MB of address space, up to eight per core: under ulimit -v
// 2000000 on 15 cores 23 arenas held 1.5 of the 1.9 GB when making the program's own context ran
// out (2027-01-05), a number that depends on which threads happened to allocate, so that the
// child's answer did not hold for the program. Under an address-space limit the threads share two.
// glibc fixes its bound once more than eight arenas exist: this runs before GL starts a thread.
constexpr int kArenasUnderLimit = 2;

void ShareArenasUnderLimit() {
    if (AddressSpaceLimited()) mallopt(M_ARENA_MAX, kArenasUnderLimit);
}

// Under an address-space limit the child holds this much more than the program did when it was
// forked before it makes its context: what the program then allocates (its renderer's textures
// and shaders, its fonts) has room once GL has shown it draws, since llvmpipe does not survive an
// allocation failing.
constexpr std::size_t kHeadroomUnderLimit = std::size_t{192} << 20;

SDL_SysWMinfo WindowInfo(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) info.subsystem = SDL_SYSWM_UNKNOWN;
    return info;
}

// --- The child's side: EGL through dlopen, so that the program itself never loads GL unless the
// GPU presenter is chosen. The few EGL and GL names used, as their headers define them.
using EGLDisplay = void*;
using EGLConfig = void*;
using EGLContext = void*;
using EGLSurface = void*;
using EGLint = std::int32_t;
using EGLBoolean = unsigned;
using EGLenum = unsigned;
constexpr EGLint kEglNone = 0x3038;
constexpr EGLint kEglRenderableType = 0x3040;
constexpr EGLint kEglOpenGlBit = 0x0008;
constexpr EGLint kEglSurfaceType = 0x3033;
constexpr EGLint kEglPbufferBit = 0x0001;
constexpr EGLint kEglWidth = 0x3057;
constexpr EGLint kEglHeight = 0x3056;
constexpr EGLenum kEglOpenGlApi = 0x30A2;
constexpr EGLenum kEglPlatformWayland = 0x31D8;
constexpr unsigned kGlRenderer = 0x1F01;
constexpr unsigned kGlColorBufferBit = 0x4000;
constexpr unsigned kGlRgba = 0x1908;
constexpr unsigned kGlRgba8 = 0x8058;
constexpr unsigned kGlUnsignedByte = 0x1401;
constexpr unsigned kGlFramebuffer = 0x8D40;
constexpr unsigned kGlRenderbuffer = 0x8D41;
constexpr unsigned kGlColorAttachment0 = 0x8CE0;
constexpr unsigned kGlFramebufferComplete = 0x8CD5;

// What the child writes to its pipe: the renderer's name on a line, then "drew" once a frame-sized
// target has been cleared and read back (which runs a software rasteriser's threads).
constexpr char kDrew[] = "drew\n";

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The GL library the child opened, and its way to the functions it does not export.
struct GlLookup {
    void* library = nullptr;
    void* (*getProc)(const char*) = nullptr;
    void* operator()(const char* name) const {
        void* function = dlsym(library, name);
        return function != nullptr ? function : getProc(name);
    }
};

GlLookup OpenGlLibrary(const char* file, const char* getProcName) {
    GlLookup lookup;
    lookup.library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (lookup.library == nullptr) _exit(1);
    lookup.getProc = reinterpret_cast<void* (*)(const char*)>(dlsym(lookup.library, getProcName));
    if (lookup.getProc == nullptr) _exit(1);
    return lookup;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// On X11 GL is asked the way SDL's renderer asks it, through GLX (libGL), on a connection of the
// child's own, its context current on a pbuffer rather than a window.
GlLookup MakeGlxContextCurrent(const std::string& x11Name) {
    constexpr int kGlxDrawableType = 0x8010, kGlxPbufferBit = 0x4, kGlxRenderType = 0x8011;
    constexpr int kGlxRgbaBit = 0x1, kGlxRgbaType = 0x8014;
    constexpr int kGlxPbufferWidth = 0x8041, kGlxPbufferHeight = 0x8040;
    using GLXFBConfig = void*;
    using GLXContext = void*;
    const GlLookup get = OpenGlLibrary("libGL.so.1", "glXGetProcAddressARB");
    auto chooseConfig = reinterpret_cast<GLXFBConfig* (*)(Display*, int, const int*, int*)>(
        get("glXChooseFBConfig"));
    auto createContext = reinterpret_cast<GLXContext (*)(Display*, GLXFBConfig, int, GLXContext,
                                                         int)>(get("glXCreateNewContext"));
    auto createPbuffer = reinterpret_cast<XID (*)(Display*, GLXFBConfig, const int*)>(
        get("glXCreatePbuffer"));
    auto makeCurrent = reinterpret_cast<int (*)(Display*, XID, XID, GLXContext)>(
        get("glXMakeContextCurrent"));
    if (chooseConfig == nullptr || createContext == nullptr || createPbuffer == nullptr ||
        makeCurrent == nullptr) {
        _exit(1);
    }
    Display* display = XOpenDisplay(x11Name.c_str());
    if (display == nullptr) _exit(1);
    const int wanted[] = {kGlxDrawableType, kGlxPbufferBit, kGlxRenderType, kGlxRgbaBit, 0};
    int count = 0;
    GLXFBConfig* configs = chooseConfig(display, DefaultScreen(display), wanted, &count);
    if (configs == nullptr || count < 1) _exit(1);
    GLXContext context = createContext(display, configs[0], kGlxRgbaType, nullptr, 1);
    if (context == nullptr) _exit(1);
    const int size[] = {kGlxPbufferWidth, 1, kGlxPbufferHeight, 1, 0};
    const XID pbuffer = createPbuffer(display, configs[0], size);
    if (pbuffer == 0 || !makeCurrent(display, pbuffer, pbuffer, context)) _exit(1);
    return get;
}
#endif

// On Wayland, where SDL's renderer takes its context from EGL: a context without a surface where
// EGL allows it (EGL_KHR_surfaceless_context), else on a 1x1 pbuffer; neither is a window.
GlLookup MakeEglContextCurrent() {
    const GlLookup get = OpenGlLibrary("libEGL.so.1", "eglGetProcAddress");
    using GetPlatformDisplay = EGLDisplay (*)(EGLenum, void*, const EGLint*);
    auto getPlatformDisplay = reinterpret_cast<GetPlatformDisplay>(get("eglGetPlatformDisplayEXT"));
    auto initialize = reinterpret_cast<EGLBoolean (*)(EGLDisplay, EGLint*, EGLint*)>(
        get("eglInitialize"));
    auto bindApi = reinterpret_cast<EGLBoolean (*)(EGLenum)>(get("eglBindAPI"));
    auto chooseConfig = reinterpret_cast<EGLBoolean (*)(EGLDisplay, const EGLint*, EGLConfig*,
                                                        EGLint, EGLint*)>(get("eglChooseConfig"));
    auto createContext = reinterpret_cast<EGLContext (*)(EGLDisplay, EGLConfig, EGLContext,
                                                         const EGLint*)>(get("eglCreateContext"));
    auto createPbuffer = reinterpret_cast<EGLSurface (*)(EGLDisplay, EGLConfig, const EGLint*)>(
        get("eglCreatePbufferSurface"));
    auto makeCurrent = reinterpret_cast<EGLBoolean (*)(EGLDisplay, EGLSurface, EGLSurface,
                                                       EGLContext)>(get("eglMakeCurrent"));
    if (getPlatformDisplay == nullptr || initialize == nullptr || bindApi == nullptr ||
        chooseConfig == nullptr || createContext == nullptr || makeCurrent == nullptr) {
        _exit(1);
    }

    // A connection of the child's own: the program's is SDL's, and stays untouched.
    wl_display* native = wl_display_connect(nullptr);
    if (native == nullptr) _exit(1);
    EGLDisplay display = getPlatformDisplay(kEglPlatformWayland, native, nullptr);
    EGLint major = 0, minor = 0;
    if (display == nullptr || !initialize(display, &major, &minor) || !bindApi(kEglOpenGlApi)) {
        _exit(1);
    }
    const EGLint wanted[] = {kEglRenderableType, kEglOpenGlBit, kEglNone};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!chooseConfig(display, wanted, &config, 1, &configs) || configs < 1) _exit(1);
    EGLContext context = createContext(display, config, nullptr, nullptr);
    if (context == nullptr) _exit(1);
    if (!makeCurrent(display, nullptr, nullptr, context)) {
        const EGLint pbufferWanted[] = {kEglSurfaceType, kEglPbufferBit, kEglRenderableType,
                                        kEglOpenGlBit, kEglNone};
        if (createPbuffer == nullptr ||
            !chooseConfig(display, pbufferWanted, &config, 1, &configs) || configs < 1) {
            _exit(1);
        }
        context = createContext(display, config, nullptr, nullptr);
        const EGLint size[] = {kEglWidth, 1, kEglHeight, 1, kEglNone};
        EGLSurface surface = createPbuffer(display, config, size);
        if (context == nullptr || surface == nullptr ||
            !makeCurrent(display, surface, surface, context)) {
            _exit(1);
        }
    }

    return get;
}

// Runs in the child; returns only through _exit.
[[noreturn]] void AskGl(int answer, SDL_SYSWM_TYPE subsystem, const std::string& x11Name,
                        UINT frameWidth, UINT frameHeight) {
    // Nothing of the child's reaches the program's terminal, and a Ctrl+C to the process group
    // ends the child at once rather than through the program's own handlers.
    if (const int null = open("/dev/null", O_RDWR); null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    for (int request : {SIGINT, SIGTERM, SIGHUP}) std::signal(request, SIG_DFL);
    if (AddressSpaceLimited() && mmap(nullptr, kHeadroomUnderLimit, PROT_NONE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                                      0) == MAP_FAILED) {
        _exit(1);
    }
    GlLookup get;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (subsystem == SDL_SYSWM_X11) get = MakeGlxContextCurrent(x11Name);
#else
    (void)x11Name;
#endif
    if (subsystem == SDL_SYSWM_WAYLAND) get = MakeEglContextCurrent();
    if (get.library == nullptr) _exit(1);

    auto getString = reinterpret_cast<const unsigned char* (*)(unsigned)>(get("glGetString"));
    const unsigned char* renderer = getString != nullptr ? getString(kGlRenderer) : nullptr;
    if (renderer == nullptr) _exit(1);
    WriteAll(answer, std::string(reinterpret_cast<const char*>(renderer)) + "\n");

    auto genFramebuffers = reinterpret_cast<void (*)(int, unsigned*)>(get("glGenFramebuffers"));
    auto bindFramebuffer = reinterpret_cast<void (*)(unsigned, unsigned)>(get("glBindFramebuffer"));
    auto genRenderbuffers = reinterpret_cast<void (*)(int, unsigned*)>(get("glGenRenderbuffers"));
    auto bindRenderbuffer =
        reinterpret_cast<void (*)(unsigned, unsigned)>(get("glBindRenderbuffer"));
    auto renderbufferStorage = reinterpret_cast<void (*)(unsigned, unsigned, int, int)>(
        get("glRenderbufferStorage"));
    auto framebufferRenderbuffer = reinterpret_cast<void (*)(unsigned, unsigned, unsigned,
                                                             unsigned)>(get("glFramebufferRenderbuffer"));
    auto checkFramebuffer =
        reinterpret_cast<unsigned (*)(unsigned)>(get("glCheckFramebufferStatus"));
    auto clearColor = reinterpret_cast<void (*)(float, float, float, float)>(get("glClearColor"));
    auto clear = reinterpret_cast<void (*)(unsigned)>(get("glClear"));
    auto readPixels = reinterpret_cast<void (*)(int, int, int, int, unsigned, unsigned, void*)>(
        get("glReadPixels"));
    if (genFramebuffers == nullptr || bindFramebuffer == nullptr || genRenderbuffers == nullptr ||
        bindRenderbuffer == nullptr || renderbufferStorage == nullptr ||
        framebufferRenderbuffer == nullptr || checkFramebuffer == nullptr ||
        clearColor == nullptr || clear == nullptr || readPixels == nullptr) {
        _exit(1);
    }
    unsigned framebuffer = 0, colour = 0;
    genFramebuffers(1, &framebuffer);
    bindFramebuffer(kGlFramebuffer, framebuffer);
    genRenderbuffers(1, &colour);
    bindRenderbuffer(kGlRenderbuffer, colour);
    renderbufferStorage(kGlRenderbuffer, kGlRgba8, static_cast<int>(frameWidth),
                        static_cast<int>(frameHeight));
    framebufferRenderbuffer(kGlFramebuffer, kGlColorAttachment0, kGlRenderbuffer, colour);
    if (checkFramebuffer(kGlFramebuffer) != kGlFramebufferComplete) _exit(1);
    clearColor(0.0f, 1.0f, 0.0f, 1.0f);
    clear(kGlColorBufferBit);
    unsigned char pixel[4] = {};
    readPixels(0, 0, 1, 1, kGlRgba, kGlUnsignedByte, pixel);
    if (pixel[0] != 0 || pixel[1] != 255 || pixel[2] != 0) _exit(1);
    WriteAll(answer, kDrew);
    _exit(0);
}

// What the child found out, within the time it was given.
struct GlAnswer {
    std::string renderer;  // empty when GL gave no name (no GL, or it failed or hung before)
    bool drew = false;
    std::string failure;   // why not, for the line the forced GPU presenter fails with
};

// A context's first draw on llvmpipe takes a few tens of milliseconds; a loaded machine, ten
// times that. Beyond this GL counts as hung.
constexpr int kGlAnswerLimitMs = 3000;

// Asks GL in a child process for its renderer's name and whether it can draw (not waited for when
// the renderer is a software one and drawOnSoftware is false); a child that crashes, hangs past the
// limit or fails only gives the answer "no".
GlAnswer AskGlInChild(SDL_Window* window, UINT frameWidth, UINT frameHeight, bool drawOnSoftware) {
    GlAnswer result;
    const SDL_SysWMinfo info = WindowInfo(window);
    std::string x11Name;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        const char* name = DisplayString(info.info.x11.display);
        x11Name = name != nullptr ? name : "";
    }
#endif
    if (info.subsystem != SDL_SYSWM_X11 && info.subsystem != SDL_SYSWM_WAYLAND) {
        result.failure = "the child asks OpenGL only on X11 and Wayland";
        return result;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.failure = std::string("cannot ask OpenGL: ") + std::strerror(errno);
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        AskGl(fds[1], info.subsystem, x11Name, frameWidth, frameHeight);
    }
    close(fds[1]);
    if (child < 0) {
        result.failure = std::string("cannot ask OpenGL: ") + std::strerror(errno);
        close(fds[0]);
        return result;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kGlAnswerLimitMs);
    std::string received;
    bool ended = false, timedOut = false;
    auto complete = [&] {
        const std::size_t line = received.find('\n');
        if (line == std::string::npos) return false;
        if (!drawOnSoftware && IsSoftwareRenderer(std::string_view(received).substr(0, line))) {
            return true;
        }
        return received.find(kDrew, line + 1) != std::string::npos;
    };
    while (!complete()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd readable{fds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[256];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ended = true;
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    // The child has said what it was asked, or it never will: it goes either way.
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (const std::size_t line = received.find('\n'); line != std::string::npos) {
        result.renderer = received.substr(0, line);
        result.drew = received.find(kDrew, line + 1) != std::string::npos;
    }
    if (result.drew || (!drawOnSoftware && IsSoftwareRenderer(result.renderer))) return result;
    const std::string what = result.renderer.empty() ? "making a context" : "a test draw";
    if (timedOut) {
        result.failure = "OpenGL hung in " + what + " (no answer within " +
                         std::to_string(kGlAnswerLimitMs / 1000) + " s)";
    } else if (ended && WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
        result.failure = "OpenGL crashed in " + what + " (" + strsignal(WTERMSIG(status)) + ")";
    } else {
        result.failure = "OpenGL failed in " + what;
    }
    return result;
}

HRESULT MakeDirectPresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                            std::unique_ptr<Presenter>& out) {
    switch (WindowInfo(window).subsystem) {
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

// The GPU presenter, once a child has shown that GL draws here.
HRESULT MakeCheckedGpuPresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                                std::unique_ptr<Presenter>& out) {
    const GlAnswer gl = AskGlInChild(window, frameWidth, frameHeight, true);
    if (!gl.drew) {
        return platform::Fail(D3DERR_NOTAVAILABLE, "display: the GPU presenter cannot run: " +
                                                       gl.failure);
    }
    return MakeGpuPresenter(window, frameWidth, frameHeight, out);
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
    ShareArenasUnderLimit();
    if (choice == Choice::kGpu) return MakeCheckedGpuPresenter(window, frameWidth, frameHeight, out);
    if (choice == Choice::kDirect) return MakeDirectPresenter(window, frameWidth, frameHeight, out);
    const GlAnswer gl = AskGlInChild(window, frameWidth, frameHeight, false);
    if (gl.drew && !IsSoftwareRenderer(gl.renderer)) {
        return MakeGpuPresenter(window, frameWidth, frameHeight, out);
    }
    const HRESULT direct = MakeDirectPresenter(window, frameWidth, frameHeight, out);
    if (SUCCEEDED(direct) || gl.renderer.empty()) return direct;
    // Where the display cannot be drawn to straight (a screen format SDL's window surface does not
    // know, such as 30-bit colour), GL's software renderer still shows the frame, at its cost, when
    // it can draw here.
    const std::string reason = platform::LastFailureReason();
    if (SUCCEEDED(MakeCheckedGpuPresenter(window, frameWidth, frameHeight, out))) return D3D_OK;
    out.reset();
    return platform::Fail(direct, reason);
}

}  // namespace window
