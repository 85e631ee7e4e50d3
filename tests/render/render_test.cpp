// Render against the recording platform: one scene per frame, and a failure that stops the frame.
#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "tests/support/recording.h"

namespace {

using testing_support::RecordingHost;
using testing_support::RecordingPlatform;

// Drives frmMain::Render on an initialised form and checks the calls that make up one frame. The
// fixture runs Initialise and then clears the log, so positions and occurrences in the tests count
// from the frame's first call. A complete frame is ten calls, from Clear to Present, and the tests
// index into that order. Values that the log reduces to ptr are checked through the recording
// device's bound objects.
struct Fixture {
    Fixture() : host(platform.log), form(host, platform.Objects()) {
        EXPECT_TRUE(form.Initialise());
        platform.log->Clear();
    }
    RecordingPlatform platform;
    RecordingHost host;
    frmMain form;
};

TEST(Render, DrawsOneSceneAndPresentsIt) {
    Fixture f;
    f.form.FramesPerSecond = 1234;
    f.form.ActiveLight = 2;
    f.form.Render();
    // ActiveLight counts from zero and is shown one higher, so 2 is drawn as 3. The 12 primitives
    // are the cube's 36 vertices taken three at a time.
    const std::vector<std::string> expected = {
        "Clear(0, null, 3, 0, 1, 0)",
        "BeginScene()",
        "SetTexture(0, ptr)",
        "SetStreamSource(0, ptr, 32)",
        "DrawPrimitive(4, 0, 12)",
        "DrawText(ptr, 0xFFFFCC00, \"1234fps\", {0, 0, 75, 20}, 0)",
        "DrawText(ptr, 0xFFFFCC00, \"Current Active Light: 3\", {0, 20, 250, 40}, 0)",
        "DrawText(ptr, 0xFFFFCC00, \"Press 1 - 3 keys to change\", {0, 40, 250, 60}, 0)",
        "EndScene()",
        "Present(null, null, 0, null)",
    };
    EXPECT_EQ(f.platform.log->Calls(), expected);

    const auto& device = *f.platform.root->d3d->device;
    // The log shows only that some pointer was passed; these checks prove that it was the form's
    // own texture and buffer.
    EXPECT_EQ(device.boundTexture.get(), f.form.CubeTexture.get());
    EXPECT_EQ(device.boundStream, f.form.VertexBuffer);
    // TextRect is reused for each line of text, so after the frame it holds the rectangle of the
    // third.
    EXPECT_EQ(f.form.TextRect.left, 0);
    EXPECT_EQ(f.form.TextRect.top, 40);
    EXPECT_EQ(f.form.TextRect.right, 250);
    EXPECT_EQ(f.form.TextRect.bottom, 60);
}

TEST(Render, WritesNumbersInPlainDecimal) {
    struct Case {
        std::int16_t fps;
        std::int16_t light;
        const char* fpsLine;
        const char* lightLine;
    };
    const Case cases[] = {
        {0, 0, "\"0fps\"", "\"Current Active Light: 1\""},
        {60, 1, "\"60fps\"", "\"Current Active Light: 2\""},
        {32767, 2, "\"32767fps\"", "\"Current Active Light: 3\""},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.form.FramesPerSecond = c.fps;
        f.form.ActiveLight = c.light;
        f.form.Render();
        const auto& calls = f.platform.log->Calls();
        // Guards the fixed indexes below: calls 5 and 6 are the first and second DrawText. The
        // expected strings include both quotes, so stray padding around the text fails too.
        ASSERT_EQ(calls.size(), 10u);
        EXPECT_NE(calls[5].find(c.fpsLine), std::string::npos) << calls[5];
        EXPECT_NE(calls[6].find(c.lightLine), std::string::npos) << calls[6];
    }
}

TEST(Render, AFailureLeavesTheFrameAtOnceWithoutEndSceneOrPresent) {
    struct Case {
        const char* call;
        int occurrence;
        std::size_t callsMade;
    };
    // The failing call is itself logged, so the second DrawText, seventh in the frame, leaves
    // seven entries. EndScene is ninth and Present tenth, which gives the thresholds used below.
    const Case cases[] = {{"Clear", 1, 1}, {"DrawPrimitive", 1, 5}, {"DrawText", 2, 7},
                          {"EndScene", 1, 9}, {"Present", 1, 10}};
    for (const Case& c : cases) {
        Fixture f;
        f.platform.log->FailCall(c.call, c.occurrence, D3DERR_INVALIDCALL);
        EXPECT_THROW(f.form.Render(), platform::PlatformError) << c.call;
        EXPECT_EQ(f.platform.log->Calls().size(), c.callsMade) << c.call;
        EXPECT_EQ(f.platform.log->Count("EndScene"), c.callsMade >= 9 ? 1 : 0) << c.call;
        EXPECT_EQ(f.platform.log->Count("Present"), c.callsMade >= 10 ? 1 : 0) << c.call;
    }
}

TEST(Render, AnEmptyTextureFailsTheInterfaceQuery) {
    Fixture f;
    f.form.CubeTexture.reset();
    EXPECT_THROW(f.form.Render(), platform::PlatformError);
    // The exception comes before the device is reached, so not even a failed SetTexture is in the
    // log.
    EXPECT_EQ(f.platform.log->Count("SetTexture"), 0);
}

}  // namespace
