// The handle registry that connects devices to windows.
#include "platform/d3d8/present_target.h"

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// Maps numeric handles to window targets in one process-wide table, whose single lock guards both
// the map and the counter; the table holds plain pointers and never deletes a target.
struct Registry {
    std::mutex lock;
    std::unordered_map<HWND, PresentTarget*> targets;
    HWND next = 1;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

HWND RegisterWindow(PresentTarget* target) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    HWND handle = r.next++;
    // Zero is skipped when the counter wraps, so it never names a window.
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
    auto it = r.targets.find(handle);
    return it == r.targets.end() ? nullptr : it->second;
}

}  // namespace platform
