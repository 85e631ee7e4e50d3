// The whole program on the off-screen layer with the real platform: after the first frame, a pass
// of the frame loop allocates nothing, whatever the overlay shows and whichever light is on.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "platform/window/offscreen_host.h"

namespace {
std::atomic<long> allocations{0};
}

// Every allocation of this test program is counted. GCC cannot see that these replacements pair
// malloc with free, and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::string AssetsDirectory() {
    const char* source = std::getenv("PRISMATICA_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/assets";
}

TEST(FrameAllocation, APassAfterTheFirstAllocatesNothing) {
    constexpr int kPasses = 200;
    window::OffscreenHost host(AssetsDirectory());
    frmMain form(host, window::SoftwarePlatform());
    host.SetForm(&form);
    host.UseScriptedClock(1000000, 16);  // the frame-rate figure changes in passes 65 and 128
    host.ScheduleKeyUp(30, 50);
    host.ScheduleKeyUp(90, 51);
    host.ScheduleKeyUp(150, 49);
    host.ScheduleClick(kPasses);

    std::vector<long> atPresent(kPasses + 2, -1);
    host.OnPresent([&atPresent](int pass, std::span<const WORD>, UINT, UINT) {
        atPresent[pass] = allocations.load(std::memory_order_relaxed);
    });
    ASSERT_EQ(window::RunForm(host, form, "test"), 0);
    ASSERT_EQ(host.PresentCount(), unsigned(kPasses));

    for (int pass = 2; pass < kPasses; ++pass) {
        EXPECT_EQ(atPresent[pass + 1] - atPresent[pass], 0) << "allocations in pass " << pass + 1;
    }
}

}  // namespace
