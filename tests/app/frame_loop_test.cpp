// The form's life on the off-screen layer with recording objects: the angle, the frame-rate counter,
// the keys, the click and the end sequence.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "platform/window/offscreen/offscreen_host.h"
#include "tests/support/recording.h"

namespace {

using testing_support::RecordingHost;
using testing_support::RecordingPlatform;

// A run of the whole Load handler with a scripted clock; a click ends it in pass `passes`.
struct ScriptedRun {
    explicit ScriptedRun(int passes, std::uint32_t clockStart = 1000000, std::uint32_t msPerPass = 16)
        : host("/opt/lesson"), form(host, platform.Objects()) {
        host.SetForm(&form);
        host.ScheduleClick(passes);
        host.UseScriptedClock(clockStart, msPerPass);
    }
    int Run() { return window::RunForm(host, form, "test"); }

    // The first overlay line drawn in each pass, in order.
    std::vector<std::string> FpsLines() const {
        std::vector<std::string> lines;
        for (const std::string& call : platform.log->Calls()) {
            // The log keeps a drawn text in double quotes, so fps followed directly by a quote
            // picks the frame-rate line out of the overlay's lines.
            if (call.rfind("DrawText(", 0) == 0 && call.find("fps\"") != std::string::npos) {
                const std::size_t open = call.find('"');
                lines.push_back(call.substr(open + 1, call.find('"', open + 1) - open - 1));
            }
        }
        return lines;
    }

    // Members are built in this order and destroyed in reverse: form takes the host and the
    // platform's objects in its constructor, so both must exist before it and outlive it.
    RecordingPlatform platform;
    window::OffscreenHost host;
    frmMain form;
};

// Rx(θ)·Ry(θ)·Rz(θ) worked in double.
void ExpectWorldRotation(const D3DMATRIX& world, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    // Laid out for row vectors, as Direct3D multiplies them: the sines sit transposed from the
    // usual column form, and the leftmost matrix of the product is applied first.
    const double x[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    const double y[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    const double z[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    double xy[3][3] = {}, xyz[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            for (int q = 0; q < 3; ++q) xy[r][q] += x[r][k] * y[k][q];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            for (int q = 0; q < 3; ++q) xyz[r][q] += xy[r][k] * z[k][q];
    for (int r = 0; r < 3; ++r) {
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(world.m[r][q], xyz[r][q], 1e-6) << r << "," << q;
        // The fourth row and column take no part in the rotation, so they are compared exactly and
        // not within a tolerance.
        EXPECT_EQ(world.m[r][3], 0.0f);
        EXPECT_EQ(world.m[3][r], 0.0f);
    }
    EXPECT_EQ(world.m[3][3], 1.0f);
}

TEST(FrameLoop, TheFirstFrameIsDrawnAtOneTenthOfADegree) {
    ScriptedRun run(1);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.form.RotationAngle, 0.1f);
    const auto& transforms = run.platform.root->d3d->device->transforms;
    ASSERT_EQ(transforms.size(), 4u);  // world, view, projection at set-up; one world per pass
    EXPECT_EQ(transforms[3].first, D3DTS_WORLD);
    // The form keeps its angle in degrees, so the expected radians are 0.1·π/180, about 0.001745.
    ExpectWorldRotation(transforms[3].second, 0.1 * 3.14159265358979 / 180);
}

TEST(FrameLoop, EachPassSetsTheWorldThenSwitchesTheLightsThenDraws) {
    ScriptedRun run(1);
    run.Run();
    const auto& calls = run.platform.log->Calls();
    // 256 is D3DTS_WORLD. The first match belongs to set-up, so the search below resumes one past
    // it.
    auto world = std::find(calls.begin(), calls.end(), "SetTransform(256)");
    ASSERT_NE(world, calls.end());
    world = std::find(world + 1, calls.end(), "SetTransform(256)");  // the first pass's
    ASSERT_NE(world, calls.end());
    // The five calls that follow: all three lights go off before the active one comes on, so no
    // light from an earlier pass can stay lit.
    const std::vector<std::string> next(world + 1, world + 6);
    EXPECT_EQ(next, (std::vector<std::string>{"LightEnable(0, 0)", "LightEnable(1, 0)",
                                              "LightEnable(2, 0)", "LightEnable(0, 1)",
                                              "Clear(0, null, 3, 0, 1, 0)"}));
}

TEST(FrameLoop, TheAngleWrapsOnceAt360) {
    struct Case {
        float before, after;
    };
    // 359.95 + 0.1 in double is 360.05, stored as a single and brought back by one subtraction.
    const Case cases[] = {{359.95f, static_cast<float>(static_cast<float>(359.95f + 0.1) - 360.0f)},
                          {359.9f, static_cast<float>(static_cast<float>(359.9f + 0.1) - 360.0f)},
                          {10.0f, static_cast<float>(10.0f + 0.1)}};
    // The second case sits on the edge. 359.9f is really about 359.899994, and adding 0.1 gives a
    // value that rounds to 360.0f as a single, so it has to wrap to exactly 0. The third stays
    // below 360 and must not be touched.
    for (const Case& c : cases) {
        ScriptedRun run(1);
        run.form.RotationAngle = c.before;
        run.Run();
        EXPECT_EQ(run.form.RotationAngle, c.after) << c.before;
        EXPECT_GE(run.form.RotationAngle, 0.0f);
        EXPECT_LT(run.form.RotationAngle, 360.0f);
    }
}

TEST(FrameLoop, FrameRateShowsZeroForTheFirstSecondThenThePassesCounted) {
    // 16 ms a pass from 1,000,000: the first pass updates (LastFpsTick starts at 0) to 0; the
    // next update comes when 1008 ms have passed, in pass 64, counting passes 1 to 63.
    ScriptedRun run(130);
    ASSERT_EQ(run.Run(), 0);
    const auto lines = run.FpsLines();
    ASSERT_EQ(lines.size(), 130u);
    // Passes 1 and 63 are 62·16 = 992 ms apart, short of a second; pass 64 makes it 1008. That
    // pass still draws the old figure, because the update comes after its draw, so 63 first shows
    // in pass 65.
    for (int pass = 1; pass <= 64; ++pass) EXPECT_EQ(lines[pass - 1], "0fps") << pass;
    EXPECT_EQ(lines[64], "63fps");   // pass 65
    EXPECT_EQ(lines[127], "63fps");  // pass 128: the update of pass 127 counted passes 64 to 126
    EXPECT_EQ(run.form.FramesPerSecond, 63);
}

TEST(FrameLoop, FrameRateKeepsUpdatingAcrossTheTickCountsWraps) {
    // The clock crosses the signed limit in the first run and wraps to 0 in the second, both about
    // 500 ms into the first counted interval. The unsigned difference survives this: 1008 ms after
    // 0xFFFFFE0B the clock reads 0x000001FB, and subtracting still gives 1008.
    for (const std::uint32_t start : {0x80000000u - 500, 0xFFFFFFFFu - 500}) {
        ScriptedRun run(200, start);
        ASSERT_EQ(run.Run(), 0);
        const auto lines = run.FpsLines();
        EXPECT_EQ(lines[64], "63fps") << start;
        EXPECT_EQ(lines[199], "63fps") << start;
    }
}

TEST(FrameLoop, FrameRateSaturatesAtTheLargestSixteenBitFigure) {
    // 32767 is the largest count that fits. Merely cut to sixteen bits, 40000 would show as -25536
    // and 70000 as 4464. The run's first pass closes the interval at once, since the last update's
    // tick starts at 0.
    for (const std::int32_t counted : {32767, 40000, 70000}) {
        ScriptedRun run(1);
        run.form.FrameCount = counted;  // passes counted in an interval about to close
        ASSERT_EQ(run.Run(), 0);
        EXPECT_EQ(run.form.FramesPerSecond, 32767) << counted;
    }
}

TEST(FrameLoop, KeyUpChoosesTheLightByTheMainKeyboardsDigits) {
    struct Case {
        std::int16_t key, shift;
        std::int16_t light;  // from light 1
    };
    const Case cases[] = {
        {49, 0, 0}, {50, 0, 1}, {51, 0, 2},
        {49, window::kShiftMask, 0},  // Shift+1 still chooses light 0
        {97, 0, 1}, {98, 0, 1},       // the keypad's digits do nothing
        {52, 0, 1}, {0, 0, 1}, {-1, 0, 1},
    };
    for (const Case& c : cases) {
        ScriptedRun run(1);
        // Starting from light 1 makes both outcomes visible: a digit that works moves to another
        // light or confirms 1, and an ignored key leaves 1 standing.
        run.form.ActiveLight = 1;
        run.form.KeyUp(c.key, c.shift);
        EXPECT_EQ(run.form.ActiveLight, c.light) << c.key;
    }
}

TEST(FrameLoop, AKeyReleasedInOnePassLightsTheNextFrame) {
    ScriptedRun run(3);
    run.host.ScheduleKeyUp(2, 50);
    ASSERT_EQ(run.Run(), 0);
    const auto& calls = run.platform.log->Calls();
    std::vector<std::string> switchedOn, lightLines;
    for (const std::string& call : calls) {
        // Keeps the calls that switch a light on and drops those that switch one off.
        if (call.rfind("LightEnable(", 0) == 0 && call.find(", 1)") != std::string::npos) {
            switchedOn.push_back(call);
        }
        if (call.find("Current Active Light: ") != std::string::npos) lightLines.push_back(call);
    }
    // The key released in pass 2 arrives after that pass has set its lights and drawn, so light 0
    // is still lit twice and light 1 comes on in pass 3.
    EXPECT_EQ(switchedOn, (std::vector<std::string>{"LightEnable(0, 1)", "LightEnable(0, 1)",
                                                    "LightEnable(1, 1)"}));
    ASSERT_EQ(lightLines.size(), 3u);
    // The overlay counts lights from 1, so light index 1 reads as 2.
    EXPECT_NE(lightLines[2].find("Light: 2\""), std::string::npos);
}

TEST(FrameLoop, AClickEndsTheLoopAfterThatPassesPresentAndReleasesInOrder) {
    RecordingPlatform platform;
    // The host writes to the platform's log, which puts window calls and device calls into one
    // sequence whose order can be checked.
    RecordingHost host(platform.log);
    frmMain form(host, platform.Objects());
    host.form = &form;
    host.clickAtPass = 3;
    EXPECT_EQ(window::RunForm(host, form, "test"), 0);
    EXPECT_EQ(platform.log->Count("Present"), 3);
    EXPECT_EQ(host.passes, 3);

    const auto& calls = platform.log->Calls();
    const auto lastPresent = std::find(calls.rbegin(), calls.rend(), "Present(null, null, 0, null)");
    // The base of a reverse iterator points one past the element found, so the tail starts with
    // the call after the last Present. The device must go before the two objects it was reached
    // through.
    const std::vector<std::string> tail(lastPresent.base(), calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"DispatchEvents()", "Release(Device)", "Release(Direct3D8)",
                                              "Release(DirectX8)", "Unload()", "End()"}));
    EXPECT_EQ(calls.front(), "Show()");
    EXPECT_FALSE(form.Device);
    EXPECT_FALSE(form.D3DRoot);
    EXPECT_FALSE(form.DxRoot);
}

TEST(FrameLoop, FailedSetUpDrawsNothingAndEndsWithStatusOne) {
    RecordingPlatform platform;
    RecordingHost host(platform.log);
    frmMain form(host, platform.Objects());
    // Fails the first texture load, which happens during set-up, before any pass of the loop.
    // Unload and End must still run once each.
    platform.log->FailCall("CreateTextureFromFileEx", 1, D3DXERR_INVALIDDATA);
    testing::internal::CaptureStderr();
    EXPECT_EQ(window::RunForm(host, form, "lesson01"), 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("lesson01: texture"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_EQ(platform.log->Count("Clear"), 0);
    EXPECT_EQ(platform.log->Count("Present"), 0);
    EXPECT_EQ(platform.log->Count("Unload"), 1);
    EXPECT_EQ(platform.log->Count("End"), 1);
}

TEST(FrameLoop, AFailureInTheLoopReachesTheLayerWithoutTheEndSequence) {
    ScriptedRun run(5);
    // Each pass draws three overlay lines, so the fourth DrawText is the first of pass 2.
    run.platform.log->FailCall("DrawText", 4, D3DERR_INVALIDCALL);  // pass 2's first line
    testing::internal::CaptureStderr();
    // Status 2 marks an error that left the loop, as against 1 for a failed set-up.
    EXPECT_EQ(run.Run(), 2);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("test: DrawText"), std::string::npos) << printed;
    EXPECT_EQ(run.platform.log->Count("Present"), 1);
    // Only pass 1 closed its scene; the error left pass 2 between BeginScene and EndScene.
    EXPECT_EQ(run.platform.log->Count("EndScene"), 1);
    EXPECT_FALSE(run.host.Unloaded());
    EXPECT_TRUE(run.form.Device);  // not released: the end sequence did not run
}

}  // namespace
