// The whole program on the off-screen layer with the real platform: after the first frame, a pass
// of the frame loop allocates nothing, whatever the overlay shows and whichever light is on.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "platform/window/offscreen/offscreen_host.h"
#include "tests/support/counted_allocation.h"

namespace {
std::atomic<long> allocations{0};
}

// Every allocation of this test program is counted.
void testing_support::CountAllocation() noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
}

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
