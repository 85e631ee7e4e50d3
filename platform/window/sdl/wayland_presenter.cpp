// The direct presenter on Wayland: wl_shm buffers of the window's own pixels, attached to SDL's
// wl_surface (SDL 2's Wayland driver has no framebuffer of its own), the frame converted and scaled
// into a buffer the compositor has released, and each frame paced by the compositor's frame
// callback. Each buffer keeps the frame it was drawn with and gathers what changed since, so only
// that is drawn into it again; only what changed since the buffer shown before is damaged, and a
// frame that changed nothing is not sent at all (a clock at the output's rate paces it instead).
// The layer's objects live on an event queue of their own, so that waiting for them dispatches
// none of SDL's events. A surface whose frame callback does not come is not shown (another
// workspace): the presenter says so (Unseen), and the host lets the frame loop wait for it.
#include <SDL.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/sdl/display_server.h"
#include "platform/window/frame_scaler.h"
#include "platform/window/sdl/presenter_kinds.h"

// Last: on X11 it brings in Xlib, whose macros nothing above should see.
#include <SDL_syswm.h>

namespace window {
namespace {

using Clock = std::chrono::steady_clock;

// A hidden or throttled surface gets no frame callbacks, and a compositor may hold every buffer
// a while; no wait is longer than this.
constexpr auto kLongestWait = std::chrono::milliseconds(100);
// Two buffers are enough while the compositor releases each as the next one arrives; a third is
// made only when it holds both.
constexpr std::size_t kMostBuffers = 3;

// XRGB8888 is little-endian B, G, R, X: the routine's own default layout.
constexpr PixelLayout kXrgb8888{};

struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    std::uint8_t* pixels = nullptr;
    std::size_t size = 0;
    bool busy = false;  // attached, not yet released by the compositor
    bool barsDrawn = false;
    ScreenDamage stale;  // what changed since this buffer was drawn
};

void OnBufferReleased(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
constexpr wl_buffer_listener kBufferListener = {OnBufferReleased};

enum class ReadOutcome { kRead, kQueued, kTimedOut, kInterrupted, kFailed };

// Reads what has arrived on the connection into the queues it is for, waiting for it until the
// deadline at most. kQueued, with nothing read, when queue holds events already.
ReadOutcome ReadConnection(wl_display* display, wl_event_queue* queue, Clock::time_point deadline) {
    if (wl_display_prepare_read_queue(display, queue) != 0) return ReadOutcome::kQueued;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return ReadOutcome::kFailed;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        wl_display_cancel_read(display);
        return ReadOutcome::kTimedOut;
    }
    pollfd connection{wl_display_get_fd(display), POLLIN, 0};
    const int ready = poll(&connection, 1, static_cast<int>(left.count()));
    if (ready > 0) {
        return wl_display_read_events(display) < 0 ? ReadOutcome::kFailed : ReadOutcome::kRead;
    }
    wl_display_cancel_read(display);
    if (ready == 0) return ReadOutcome::kTimedOut;
    return errno == EINTR ? ReadOutcome::kInterrupted : ReadOutcome::kFailed;
}

HRESULT ConnectionFailure(wl_display* display) {
    std::string line = WaylandConnectionLost(display);
    if (line.empty()) line = "display " + WaylandDisplayName() + ": connection failed";
    return platform::Fail(D3DERR_DEVICELOST, line);
}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
    auto* shm = static_cast<wl_shm**>(data);
    if (*shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
        *shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}
void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemoved};

class WaylandShmPresenter final : public Presenter {
public:
    WaylandShmPresenter(SDL_Window* window, int frameWidth, int frameHeight)
        : window_(window), frameWidth_(frameWidth), frameHeight_(frameHeight) {}

    ~WaylandShmPresenter() override {
        DropBuffers();
        frames_.reset();
        if (shm_ != nullptr) wl_shm_destroy(shm_);
        if (registry_ != nullptr) wl_registry_destroy(registry_);
        if (displayWrapper_ != nullptr) wl_proxy_wrapper_destroy(displayWrapper_);
        if (queue_ != nullptr) wl_event_queue_destroy(queue_);
    }

    WaylandShmPresenter(const WaylandShmPresenter&) = delete;
    WaylandShmPresenter& operator=(const WaylandShmPresenter&) = delete;

    HRESULT Make() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
            return platform::Fail(D3DERR_NOTAVAILABLE, SdlFailure("the window is not a Wayland one"));
        }
        display_ = info.info.wl.display;
        surface_ = info.info.wl.surface;
        if (const HRESULT hr = WaylandFrames::Make(window_, frames_); FAILED(hr)) return hr;
        queue_ = wl_display_create_queue(display_);
        displayWrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
        if (queue_ == nullptr || displayWrapper_ == nullptr) {
            return platform::Fail(E_OUTOFMEMORY, "display: cannot make the presenter's event queue");
        }
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(displayWrapper_), queue_);
        registry_ = wl_display_get_registry(displayWrapper_);
        if (registry_ == nullptr) return ConnectionFailure();
        wl_registry_add_listener(registry_, &kRegistryListener, &shm_);
        if (wl_display_roundtrip_queue(display_, queue_) < 0) return ConnectionFailure();
        if (shm_ == nullptr) {
            return platform::Fail(D3DERR_NOTAVAILABLE,
                                  "display " + WaylandDisplayName() + ": the compositor offers no wl_shm");
        }
        // wl_surface.damage_buffer came with version 4.
        damageInBufferPixels_ = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4;
        return D3D_OK;
    }

    HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                    const FrameChanges& changes) override {
        if (static_cast<int>(width) != frameWidth_ || static_cast<int>(height) != frameHeight_) {
            return platform::Fail(D3DERR_INVALIDCALL, "display: frame size differs from the screen");
        }
        // SDL sets the surface's buffer scale (or its viewport) to match the window's size in
        // pixels, both in its own time; a buffer of any other size would be shown wrongly.
        int bufferWidth = 0;
        int bufferHeight = 0;
        SDL_GetWindowSizeInPixels(window_, &bufferWidth, &bufferHeight);
        if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN) != 0 || bufferWidth <= 0 ||
            bufferHeight <= 0) {
            // Nothing may be attached before SDL has given the surface its role again, and what
            // is shown then is drawn whole.
            stale_ = true;
            return Idle();
        }
        if (stale_ || bufferWidth != width_ || bufferHeight != height_) {
            Layout(bufferWidth, bufferHeight);
        }
        if (const HRESULT hr = Dispatch(); FAILED(hr)) return hr;
        // What changed reaches every buffer, shown or not, and what the compositor shows.
        if (AddChanges(changes, *scaler_, sinceShown_)) {
            for (auto& buffer : buffers_) AddChanges(changes, *scaler_, buffer->stale);
        } else {
            sinceShown_.Add(rect_);
            for (auto& buffer : buffers_) buffer->stale.Add(rect_);
        }
        if (shown_ != nullptr && sinceShown_.Empty()) {
            // The compositor shows this frame already: nothing is sent, and a clock at the
            // output's rate stands in for the frame callback that no commit asks for.
            idleClock_.WaitForTick();
            return Dispatch();
        }
        ShmBuffer* buffer = FreeBuffer();
        if (buffer == nullptr && buffers_.size() < kMostBuffers) {
            if (const HRESULT hr = AddBuffer(); FAILED(hr)) return hr;
            buffer = buffers_.back().get();
        }
        if (buffer == nullptr) {
            if (const HRESULT hr = WaitUntil([this] { return FreeBuffer() != nullptr; }); FAILED(hr)) {
                return hr;
            }
            // Still all held: this frame is not shown, and what changed stays to be drawn.
            buffer = FreeBuffer();
            if (buffer == nullptr) return D3D_OK;
        }
        Draw(*buffer, pixels, pitch);
        Show(*buffer);
        return WaitForFrame();
    }

    // Also after anything that may have made the compositor drop what it showed.
    void Resized() override { stale_ = true; }

    SDL_Point WindowPoint(int x, int y) const override { return {x, y}; }

    const char* Name() const override { return "wayland-shm"; }

    bool Unseen() const override { return unseen_; }

    HRESULT WaitUntilSeen(int ms) override {
        bool answered = false;
        const HRESULT hr = frames_->WaitForAnswers(ms, answered);
        if (answered) unseen_ = false;
        return hr;
    }

private:
    void Layout(int width, int height) {
        stale_ = false;
        if (width != width_ || height != height_) {
            DropBuffers();
            width_ = width;
            height_ = height;
            rect_ = FitFrame(frameWidth_, frameHeight_, width_, height_);
            scaler_.emplace(frameWidth_, frameHeight_, rect_, kXrgb8888);
        }
        for (auto& buffer : buffers_) buffer->barsDrawn = false;
        // What the compositor shows may be gone: the next frame is drawn and sent whole.
        shown_ = nullptr;
        idleClock_.SetRate(RefreshRate(window_));
    }

    // Brings the buffer up to date with the frame: all of it after a layout, else what changed
    // since it was drawn last.
    void Draw(ShmBuffer& buffer, const WORD* pixels, UINT pitch) {
        if (!buffer.barsDrawn) {
            FillBars(buffer.pixels, Stride(), width_, height_, rect_);
            scaler_->Scale(pixels, pitch, buffer.pixels, Stride());
            buffer.barsDrawn = true;
        } else {
            for (const FrameRect& part : buffer.stale.Rects())
                scaler_->ScalePart(pixels, pitch, buffer.pixels, Stride(), part);
        }
        buffer.stale.Clear();
    }

    std::size_t Stride() const { return static_cast<std::size_t>(width_) * 4; }

    ShmBuffer* FreeBuffer() {
        for (auto& buffer : buffers_) {
            if (!buffer->busy) return buffer.get();
        }
        return nullptr;
    }

    // One buffer of the window's size in pixels, in a memory file shared with the compositor.
    HRESULT AddBuffer() {
        const std::size_t size = Stride() * static_cast<std::size_t>(height_);
        const int file = memfd_create("prismatica-frame", MFD_CLOEXEC);
        if (file < 0) {
            return platform::Fail(E_OUTOFMEMORY, std::string("display: cannot make a frame buffer: ") +
                                                     std::strerror(errno));
        }
        if (ftruncate(file, static_cast<off_t>(size)) != 0) {
            const int error = errno;
            close(file);
            return platform::Fail(E_OUTOFMEMORY, std::string("display: cannot size a frame buffer: ") +
                                                     std::strerror(error));
        }
        void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (pixels == MAP_FAILED) {
            const int error = errno;
            close(file);
            return platform::Fail(E_OUTOFMEMORY, std::string("display: cannot map a frame buffer: ") +
                                                     std::strerror(error));
        }
        auto buffer = std::make_unique<ShmBuffer>();
        buffer->pixels = static_cast<std::uint8_t*>(pixels);
        buffer->size = size;
        wl_shm_pool* pool = wl_shm_create_pool(shm_, file, static_cast<std::int32_t>(size));
        // The compositor holds its own copy of the descriptor once the request is sent.
        buffer->buffer = wl_shm_pool_create_buffer(pool, 0, width_, height_,
                                                   static_cast<std::int32_t>(Stride()),
                                                   WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            close(file);
            munmap(pixels, size);
            if (buffer->buffer != nullptr) wl_buffer_destroy(buffer->buffer);
            return ConnectionFailure();
        }
        close(file);
        if (buffer->buffer == nullptr) {
            munmap(pixels, size);
            return ConnectionFailure();
        }
        wl_buffer_add_listener(buffer->buffer, &kBufferListener, buffer.get());
        buffers_.push_back(std::move(buffer));
        return D3D_OK;
    }

    // Gives every buffer up. One the compositor still holds keeps its contents there, since
    // nothing writes to it any more.
    void DropBuffers() {
        for (auto& buffer : buffers_) {
            if (buffer->buffer != nullptr) wl_buffer_destroy(buffer->buffer);
            munmap(buffer->pixels, buffer->size);
        }
        buffers_.clear();
        shown_ = nullptr;
    }

    // Attaches the buffer with the damage since the buffer shown before: all of it when nothing
    // was shown since the layout.
    void Show(ShmBuffer& buffer) {
        wl_surface_attach(surface_, buffer.buffer, 0, 0);
        if (!damageInBufferPixels_) {
            wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
        } else if (shown_ == nullptr) {
            wl_surface_damage_buffer(surface_, 0, 0, width_, height_);
        } else {
            for (const FrameRect& part : sinceShown_.Rects())
                wl_surface_damage_buffer(surface_, part.x, part.y, part.width, part.height);
        }
        sinceShown_.Clear();
        shown_ = &buffer;
        frames_->Ask();
        wl_surface_commit(surface_);
        buffer.busy = true;
    }

    // Waits for the compositor to show the frame; a frame callback that does not come within
    // kLongestWait means the surface is not shown.
    HRESULT WaitForFrame() {
        HRESULT answers = D3D_OK;
        int unanswered = 0;
        const HRESULT hr = WaitUntil([&] {
            answers = frames_->Unanswered(unanswered);
            return FAILED(answers) || unanswered == 0;
        });
        if (FAILED(hr)) return hr;
        if (FAILED(answers)) return answers;
        unseen_ = unanswered > 0;
        idleClock_.Restart();
        return D3D_OK;
    }

    // While the window is hidden: no faster than the display would take frames.
    HRESULT Idle() {
        const timespec frame{0, 1'000'000'000 / 60};
        nanosleep(&frame, nullptr);
        return Dispatch();
    }

    // Handles what has arrived for the presenter's own objects, without waiting.
    HRESULT Dispatch() {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return ConnectionFailure();
        return D3D_OK;
    }

    // Reads from the connection until done() holds, at most kLongestWait. What arrives for SDL's
    // objects stays queued on SDL's queue for its own dispatch.
    template <typename Done>
    HRESULT WaitUntil(Done done) {
        const Clock::time_point deadline = Clock::now() + kLongestWait;
        for (;;) {
            if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return ConnectionFailure();
            if (done()) return D3D_OK;
            switch (ReadConnection(display_, queue_, deadline)) {
                case ReadOutcome::kTimedOut:
                    return D3D_OK;
                case ReadOutcome::kFailed:
                    return ConnectionFailure();
                default:
                    break;
            }
        }
    }

    HRESULT ConnectionFailure() const { return window::ConnectionFailure(display_); }

    SDL_Window* window_;
    int frameWidth_;
    int frameHeight_;
    wl_display* display_ = nullptr;  // SDL's connection
    wl_surface* surface_ = nullptr;  // SDL's surface
    wl_event_queue* queue_ = nullptr;
    wl_display* displayWrapper_ = nullptr;  // the connection, its new objects on queue_
    std::unique_ptr<WaylandFrames> frames_;  // SDL's surface's frame callbacks
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    bool damageInBufferPixels_ = true;
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;  // each at a fixed address for its listener
    int width_ = 0;
    int height_ = 0;
    FrameRect rect_;
    std::optional<FrameScaler> scaler_;
    bool unseen_ = false;  // the last frame shown got no frame callback within kLongestWait
    bool stale_ = true;
    ShmBuffer* shown_ = nullptr;  // attached last, null when nothing is since the layout
    ScreenDamage sinceShown_;     // what changed since shown_ was attached
    RefreshClock idleClock_;      // paces the frames that send nothing
};

}  // namespace

void WaylandFrames::OnDone(void* data, wl_callback* callback, std::uint32_t) {
    auto* frames = static_cast<WaylandFrames*>(data);
    for (wl_callback*& asked : frames->asked_) {
        if (asked == callback) asked = nullptr;
    }
    wl_callback_destroy(callback);
}

HRESULT WaylandFrames::Make(SDL_Window* window, std::unique_ptr<WaylandFrames>& out) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
        return platform::Fail(D3DERR_NOTAVAILABLE, SdlFailure("the window is not a Wayland one"));
    }
    std::unique_ptr<WaylandFrames> frames(new WaylandFrames);
    frames->display_ = info.info.wl.display;
    frames->queue_ = wl_display_create_queue(frames->display_);
    frames->surface_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(info.info.wl.surface));
    if (frames->queue_ == nullptr || frames->surface_ == nullptr) {
        return platform::Fail(E_OUTOFMEMORY,
                              "display: cannot make the frame callbacks' event queue");
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(frames->surface_), frames->queue_);
    out = std::move(frames);
    return D3D_OK;
}

WaylandFrames::~WaylandFrames() {
    for (wl_callback* asked : asked_) {
        if (asked != nullptr) wl_callback_destroy(asked);
    }
    if (surface_ != nullptr) wl_proxy_wrapper_destroy(surface_);
    if (queue_ != nullptr) wl_event_queue_destroy(queue_);
}

void WaylandFrames::Ask() {
    static constexpr wl_callback_listener kListener = {OnDone};
    for (wl_callback*& asked : asked_) {
        if (asked != nullptr) continue;
        asked = wl_surface_frame(surface_);
        if (asked != nullptr) wl_callback_add_listener(asked, &kListener, this);
        return;
    }
}

HRESULT WaylandFrames::Unanswered(int& count) {
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return ConnectionFailure(display_);
    count = (asked_[0] != nullptr ? 1 : 0) + (asked_[1] != nullptr ? 1 : 0);
    return D3D_OK;
}

HRESULT WaylandFrames::WaitForAnswers(int ms, bool& answered) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    answered = false;
    for (;;) {
        int unanswered = 0;
        if (const HRESULT hr = Unanswered(unanswered); FAILED(hr)) return hr;
        answered = unanswered == 0;
        if (answered) return D3D_OK;
        // A read of SDL's own queue can be prepared only while that queue is empty.
        if (wl_display_prepare_read(display_) != 0) return D3D_OK;
        wl_display_cancel_read(display_);
        switch (ReadConnection(display_, queue_, deadline)) {
            case ReadOutcome::kTimedOut:
            case ReadOutcome::kInterrupted:
                return D3D_OK;
            case ReadOutcome::kFailed:
                return ConnectionFailure(display_);
            default:
                break;
        }
    }
}

HRESULT MakeWaylandShmPresenter(SDL_Window* window, UINT frameWidth, UINT frameHeight,
                                std::unique_ptr<Presenter>& out) {
    auto presenter = std::make_unique<WaylandShmPresenter>(window, static_cast<int>(frameWidth),
                                                           static_cast<int>(frameHeight));
    if (const HRESULT hr = presenter->Make(); FAILED(hr)) return hr;
    out = std::move(presenter);
    return D3D_OK;
}

}  // namespace window
