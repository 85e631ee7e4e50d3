// The handle registry that connects devices to windows, and the in-memory target.
#include "platform/window/present_target.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace window {
namespace {

// Maps window handles to present targets for the whole process, and implements a target that keeps
// its frames in memory. That target registers itself when constructed and unregisters when
// destroyed. The one lock guards both the map and the handle counter. The map holds plain pointers
// and owns no target.
struct Registry {
    std::mutex lock;
    std::unordered_map<HWND, PresentTarget*> targets;
    HWND next = 1;
};

Registry& TheRegistry() {
    // Built on first use, so a target made during static initialisation finds it ready.
    static Registry registry;
    return registry;
}

}  // namespace

HWND RegisterWindow(PresentTarget* target) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    HWND handle = r.next++;
    // After the highest handle the counter wraps to 0, which is skipped because 0 is not a valid
    // handle.
    if (r.next == 0) r.next = 1;
    r.targets[handle] = target;
    return handle;
}

void UnregisterWindow(HWND handle) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    r.targets.erase(handle);
}

PresentTarget* FindWindow(HWND handle) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // Looked up with find, since indexing would insert a null entry for an unknown handle.
    auto it = r.targets.find(handle);
    return it == r.targets.end() ? nullptr : it->second;
}

OffscreenTarget::OffscreenTarget() : handle_(RegisterWindow(this)) {}

OffscreenTarget::~OffscreenTarget() { UnregisterWindow(handle_); }

HRESULT OffscreenTarget::TakeScreen(UINT width, UINT height, bool) {
    width_ = width;
    height_ = height;
    frame_.assign(std::size_t{width} * height, 0);
    return D3D_OK;
}

HRESULT OffscreenTarget::Present(const WORD* pixels, UINT width, UINT height, UINT pitch) {
    if (width != width_ || height != height_) {
        return platform::Fail(D3DERR_INVALIDCALL, "Present: frame size differs from the screen");
    }
    for (UINT y = 0; y < height; ++y) {
        // Source rows lie pitch pixels apart and kept rows width apart: with width 640 and pitch
        // 648, row 2 goes from offset 1296 to 1280.
        std::copy_n(pixels + std::size_t{y} * pitch, width, frame_.data() + std::size_t{y} * width);
    }
    ++presents_;
    if (observer_) observer_(*this);
    return D3D_OK;
}

}  // namespace window
