// The page's host: the form's loop runs as written and yields to the browser in its dispatch step,
// through Asyncify, until the next animation frame; the device's frames are scaled by the sharp
// rule into the canvas at the screen's own pixels, only where they changed. The page's script
// (page.js) keeps the canvas, the event queue and the fetch of texture.bmp; the functions below are
// the calls into it.
#include "platform/window/web/page_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/d3d8/present_target.h"
#include "platform/window/frame_scaler.h"
#include "platform/window/web/page_canvas.h"
#include "platform/window/web/page_script.h"

namespace window {
namespace {

// What the page tells the host at each animation frame, written by page.js into the module's
// memory (32-bit words, in this order), so that a pass makes one call for its wait, its sizes and
// its events.
struct PageFrame {
    static constexpr int kMostEvents = 32;
    std::int32_t viewportWidth = 1, viewportHeight = 1;  // the viewport at the screen's pixels
    std::int32_t screenWidth = 0, screenHeight = 0;      // the screen's, 0 where unknown
    // The oldest events not yet taken, at most kMostEvents: 0 for a click, else a key release as
    // virtual-key code | shift state << 16. The rest wait for the next take.
    std::int32_t eventCount = 0;
    std::array<std::int32_t, kMostEvents> events{};
};
static_assert(std::is_standard_layout_v<PageFrame> &&
                  sizeof(PageFrame) == 4 * (5 + PageFrame::kMostEvents),
              "page.js writes PageFrame as 32-bit words in order");

}  // namespace
}  // namespace window

// The page's script keeps everything of the document in Module.page; see page.js.
// Writes texture.bmp, fetched from beside the page, at path, and returns 1; writes nothing where
// the server has no such file, so that the program's set-up finds none, as natively. Where the
// fetch failed otherwise, puts the reason naming the file into reason ("texture.bmp: the transfer
// broke off", cut to size bytes) and returns 0.
EM_ASYNC_JS(int, PageFetchTexture, (const char* path, char* reason, int size), {
    const texture = await Module.page.texture;
    if (typeof texture === 'string') {
        stringToUTF8(texture, reason, size);
        return 0;
    }
    if (texture !== null) FS.writeFile(UTF8ToString(path), texture);
    return 1;
});
// Resolves at the next animation frame of a visible page, with the page's sizes and up to
// mostEvents events written at frame.
EM_ASYNC_JS(void, PageNextFrame, (void* frame, int mostEvents), {
    await Module.page.nextFrame();
    Module.page.takeFrame(HEAP32, frame >> 2, mostEvents);
});
// The same at once, without waiting.
EM_JS(void, PageTakeFrame, (void* frame, int mostEvents), {
    Module.page.takeFrame(HEAP32, frame >> 2, mostEvents);
});
// Puts the part of the canvas's pixels at (x, y), width × height, on the canvas; none for an empty
// part (a frame that changed nothing).
EM_JS(void, PageDraw, (const std::uint8_t* pixels, int canvasWidth, int canvasHeight, int x, int y,
                       int width, int height), {
    Module.page.draw(HEAPU8.buffer, pixels, canvasWidth, canvasHeight, x, y, width, height);
});
// The address's parameters, decoded, in their order: how many, and part 0 (the name) or 1 (the
// value) of one as UTF-8 into buffer when it fits, returning its length. Each name and value is
// handed over as it is, so that nothing in one can become another parameter.
EM_JS(int, PageParameterCount, (), { return Module.page.parameters.length; });
EM_JS(int, PageParameterPart, (int index, int part, char* buffer, int size), {
    const text = Module.page.parameters[index][part];
    const length = lengthBytesUTF8(text);
    if (length < size) stringToUTF8(text, buffer, size);
    return length;
});
EM_JS(void, PageEnded, (int status), { Module.page.ended(status); });

// The runtime's functions the bodies above call. emscripten 3.1.69 puts into lesson01.js only
// those that something declares, and an EM_JS body does not count; 3.1.6 has no such declaration
// and puts them all in.
#ifdef EM_JS_DEPS
EM_JS_DEPS(page_host, "$stringToUTF8,$lengthBytesUTF8,$UTF8ToString,$FS");
#endif

namespace window {
namespace {

// The page's own directory, where texture.bmp is put: the working directory of the module's file
// system, so that a failure names the file as "./texture.bmp", beside the page.
constexpr char kPageDirectory[] = ".";
constexpr std::uint32_t kScriptedClockStart = 1000000;  // the capture tool's
constexpr int kClickEvent = 0;
// The status of a run the page's address could not script (the capture tool's for a bad option).
constexpr int kBadScriptStatus = 64;
// The status of a failed set-up, as natively.
constexpr int kSetupFailureStatus = 1;

// The canvas: the frame scaled into a buffer of the canvas's size, four bytes a pixel in the
// canvas's R, G, B, A order, which keeps the frame shown; each frame is scaled into it where it
// changed, and only those parts go to the canvas.
class PageTarget final : public platform::PresentTarget {
public:
    explicit PageTarget(const PageFrame& page)
        : page_(page), handle_(platform::RegisterWindow(this)) {}
    ~PageTarget() override { platform::UnregisterWindow(handle_); }
    PageTarget(const PageTarget&) = delete;
    PageTarget& operator=(const PageTarget&) = delete;

    HWND Handle() const { return handle_; }

    HRESULT TakeScreen(UINT width, UINT height, bool) override {
        frameWidth_ = static_cast<int>(width);
        frameHeight_ = static_cast<int>(height);
        canvasWidth_ = 0;
        canvasHeight_ = 0;
        return D3D_OK;
    }

    HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch, FrameLifetime,
                    const FrameChanges& changes) override {
        if (static_cast<int>(width) != frameWidth_ || static_cast<int>(height) != frameHeight_) {
            return platform::Fail(D3DERR_INVALIDCALL, "page: frame size differs from the screen");
        }
        Layout();
        // A frame pixel reaches the canvas pixels whose linear step reads it, as on the desktop's
        // direct presenters; after a layout the canvas goes whole, bars and all.
        damage_.Clear();
        if (drawWhole_ || changes.whole) {
            damage_.Add({0, 0, canvasWidth_, canvasHeight_});
        } else {
            for (const RECT& r : changes.rects) {
                damage_.Add(
                    scaler_.ScreenReach({r.left, r.top, r.right - r.left, r.bottom - r.top}));
            }
        }
        // One put of the parts' bounds: the buffer holds the frame shown everywhere, and the
        // canvas takes one part a pass as cheaply as several (2027-01-04, docs/web.md).
        auto* canvas = reinterpret_cast<std::uint8_t*>(canvas_.data());
        const std::size_t canvasPitch = static_cast<std::size_t>(canvasWidth_) * 4;
        int left = canvasWidth_, top = canvasHeight_, right = 0, bottom = 0;
        for (const FrameRect& part : damage_.Rects()) {
            scaler_.ScalePart(pixels, pitch, canvas, canvasPitch, part);
            left = std::min(left, part.x);
            top = std::min(top, part.y);
            right = std::max(right, part.x + part.width);
            bottom = std::max(bottom, part.y + part.height);
        }
        // An empty part still goes across: the page puts the canvas whole instead where it may
        // have lost what it showed.
        if (left < right && top < bottom) {
            PageDraw(canvas, canvasWidth_, canvasHeight_, left, top, right - left, bottom - top);
        } else {
            PageDraw(canvas, canvasWidth_, canvasHeight_, 0, 0, 0, 0);
        }
        drawWhole_ = false;
        return D3D_OK;
    }

    // The canvas keeps the last frame.
    void ReleaseScreen() override {}

private:
    // Follows the size the page asks for (the viewport at the screen's pixels, within the
    // canvas's limits).
    void Layout() {
        const CanvasSize size = PageCanvasSize(frameWidth_, frameHeight_, page_.viewportWidth,
                                               page_.viewportHeight, page_.screenWidth,
                                               page_.screenHeight);
        if (size.width == canvasWidth_ && size.height == canvasHeight_) return;
        canvasWidth_ = size.width;
        canvasHeight_ = size.height;
        const FrameRect rect = FitFrame(frameWidth_, frameHeight_, size.width, size.height);
        scaler_ = FrameScaler(frameWidth_, frameHeight_, rect, PixelLayout{0, 8, 16});
        // The bars opaque black: the scaler writes only the frame's rect. A smaller canvas gives
        // back what a larger one took.
        canvas_.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height),
                       0xFF000000u);
        canvas_.shrink_to_fit();
        drawWhole_ = true;
    }

    const PageFrame& page_;
    HWND handle_;
    int frameWidth_ = 0, frameHeight_ = 0;
    int canvasWidth_ = 0, canvasHeight_ = 0;
    FrameScaler scaler_;
    // Little-endian words whose bytes are R, G, B, A.
    std::vector<std::uint32_t> canvas_;
    bool drawWhole_ = true;
    ScreenDamage damage_;  // what this frame draws again
};

class PageHost final : public FormHost {
public:
    // The page's sizes for the first frame, which comes before the first wait; its events wait
    // for the first dispatch step.
    explicit PageHost(const RunScript& script) : script_(script), target_(page_) {
        PageTakeFrame(&page_, 0);
    }

    void SetForm(Form* form) { form_ = form; }

    void Show() override {}

    // The browser runs here: the host waits for the next animation frame of the visible page (a
    // hidden page has none, so the loop rests), then delivers what the page queued meanwhile and
    // the script's events of this pass.
    void DispatchEvents() override {
        ++passes_;
        if (ended_ || form_ == nullptr) return;
        PageNextFrame(&page_, PageFrame::kMostEvents);
        for (;;) {
            for (int i = 0; i < page_.eventCount; ++i) {
                const std::int32_t event = page_.events[static_cast<std::size_t>(i)];
                if (event == kClickEvent) {
                    form_->Click();
                } else {
                    form_->KeyUp(static_cast<std::int16_t>(event & 0xFFFF),
                                 static_cast<std::int16_t>(event >> 16));
                }
            }
            if (page_.eventCount < PageFrame::kMostEvents) break;
            PageTakeFrame(&page_, PageFrame::kMostEvents);
        }
        for (const ScriptedKey& key : script_.keys) {
            if (key.pass == passes_) form_->KeyUp(key.code, 0);
        }
        if (script_.frames == passes_) form_->Click();
    }

    void Unload() override {}
    void End() override { ended_ = true; }
    HWND hWnd() override { return target_.Handle(); }
    std::string ExecutableDirectory() override { return kPageDirectory; }

    std::uint32_t GetTickCount() override {
        // Unsigned arithmetic: both clocks wrap at 2^32 like the platform's.
        if (script_.msPerPass) {
            return kScriptedClockStart + *script_.msPerPass * static_cast<std::uint32_t>(passes_);
        }
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(emscripten_get_now()));
    }

private:
    RunScript script_;
    PageFrame page_;
    PageTarget target_;
    Form* form_ = nullptr;
    int passes_ = 0;
    bool ended_ = false;
};

std::string ParameterPart(int index, int part) {
    std::string text(64, '\0');
    int length = PageParameterPart(index, part, text.data(), static_cast<int>(text.size()));
    if (length >= static_cast<int>(text.size())) {
        text.resize(static_cast<std::size_t>(length) + 1);
        length = PageParameterPart(index, part, text.data(), static_cast<int>(text.size()));
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::vector<PageParameter> ReadParameters() {
    std::vector<PageParameter> parameters;
    const int count = PageParameterCount();
    for (int i = 0; i < count; ++i) parameters.emplace_back(ParameterPart(i, 0), ParameterPart(i, 1));
    return parameters;
}

int Run(const std::string& program, const std::function<std::unique_ptr<Form>(FormHost&)>& makeForm) {
    const std::variant<RunScript, std::string> script = ReadPageScript(ReadParameters());
    if (const auto* bad = std::get_if<std::string>(&script)) {
        std::fprintf(stderr, "%s: bad script: %s\n", program.c_str(), bad->c_str());
        return kBadScriptStatus;
    }
    // Without the file the form's set-up fails as it does where the executable has none beside it.
    char reason[256] = {};
    if (PageFetchTexture((std::string(kPageDirectory) + "/texture.bmp").c_str(), reason,
                         static_cast<int>(sizeof reason)) == 0) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), reason);
        return kSetupFailureStatus;
    }
    PageHost host(std::get<RunScript>(script));
    const std::unique_ptr<Form> form = makeForm(host);
    host.SetForm(form.get());
    return RunForm(host, *form, program);
}

}  // namespace

int RunOnPage(const std::string& program, std::function<std::unique_ptr<Form>(FormHost&)> makeForm) {
    const int status = Run(program, makeForm);
    PageEnded(status);
    return status;
}

}  // namespace window
