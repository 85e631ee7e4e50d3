// Initialise against the recording platform: its calls in order, and what each failing step leaves.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "tests/support/recording.h"

namespace {

using testing_support::RecordingHost;
using testing_support::RecordingPlatform;

// Runs frmMain::Initialise against a recording platform and checks the call log, the captured
// arguments and the form's object fields, for complete runs and for runs with one step made to
// fail. Each test builds its own Fixture, sets up any failure in the platform's log before calling
// Initialise, then reads the log and the form's fields back. The platform is declared first
// because the host and the form are constructed from it, and members are built in declaration
// order. kFullSequence is the reference order, and the call counts in the failure table are
// positions in it.
struct Fixture {
    Fixture() : host(platform.log), form(host, platform.Objects()) {}
    RecordingPlatform platform;
    RecordingHost host;
    frmMain form;
};

// The log is compared whole, so an added, dropped or moved call fails the test. Pointers appear
// only as ptr or null, which keeps the text equal from run to run. The buffer length 1152 is 36
// vertices of 32 bytes.
const std::vector<std::string> kFullSequence = {
    "NewDirectX8()",
    "Direct3DCreate()",
    "NewD3DX8()",
    "CheckDeviceFormat(0, 1, 23, 2, 1, 80)",
    "CreateDevice(0, 1, 7, 32)",
    "SetVertexShader(274)",
    "SetRenderState(137, 1)",
    "SetRenderState(7, 1)",
    "SetRenderState(139, 2105376)",  // 0x00202020
    "SetTransform(256)",
    "SetTransform(2)",
    "SetTransform(3)",
    "NewStdFont()",
    "PutProperty(0, \"Verdana\")",
    "PutProperty(2, 12i16)",
    "QueryIFont()",
    "get_hFont()",
    "CreateFont(ptr, ptr)",
    "CreateTextureFromFileEx(ptr, /opt/lesson/texture.bmp, 128, 128, -1, 0, 23, 1, 3, 3, 0, null, null)",
    "CreateVertexBuffer(1152, 0, 274, 0)",
    "SetMaterial(ptr)",
    "SetLight(0)",
    "SetLight(1)",
    "SetLight(2)",
};

TEST(Initialise, MakesEveryCallInOrderWithItsArguments) {
    Fixture f;
    ASSERT_TRUE(f.form.Initialise());
    EXPECT_EQ(f.platform.log->Calls(), kFullSequence);
    EXPECT_TRUE(f.form.SetupFailure().empty());
}

TEST(Initialise, FillsThePresentationParametersAndTheTransforms) {
    Fixture f;
    ASSERT_TRUE(f.form.Initialise());
    const auto& d3d = *f.platform.root->d3d;
    ASSERT_EQ(d3d.parameters.size(), 1u);
    // The 7 is also the window passed to CreateDevice, and the 80 is also the format asked about
    // in CheckDeviceFormat, so these entries must stay in step with kFullSequence.
    const D3DPRESENT_PARAMETERS expected = {640, 480, 23, 1, 0, 2, 7, 0, 1, 80, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&d3d.parameters[0], &expected, sizeof expected), 0);

    const auto& transforms = d3d.device->transforms;
    ASSERT_EQ(transforms.size(), 3u);
    // World: the identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(transforms[0].second.m[r][c], r == c ? 1.0f : 0.0f);
    // View: the camera at (0, 5, 9) looking at the origin (worked in the math tests); spot-check.
    EXPECT_FLOAT_EQ(transforms[1].second.m[0][0], -1.0f);
    // The eye lies sqrt(0 + 25 + 81) = sqrt(106), about 10.3, from the origin, and that distance
    // is the z translation in the last row.
    EXPECT_FLOAT_EQ(transforms[1].second.m[3][2], std::sqrt(106.0f));
    // Projection: aspect 1 (not 640/480), so (1,1) equals (2,2) = cot(π/8).
    EXPECT_FLOAT_EQ(transforms[2].second.m[0][0], transforms[2].second.m[1][1]);
    EXPECT_NEAR(transforms[2].second.m[1][1], 1 + std::sqrt(2.0f), 1e-5f);
    // With the near plane at 0.1 and the far plane at 500 this entry is -near * far / (far -
    // near), about -0.10002.
    EXPECT_NEAR(transforms[2].second.m[3][2], -0.1f * 500 / 499.9f, 1e-7f);
}

TEST(Initialise, EachFailingStepReturnsFalseLeavingTheEarlierFieldsSet) {
    // Listed in the order Initialise fills them, so one number, the length of the filled prefix,
    // describes the form's state after a failure.
    enum Field { kDxRoot, kD3DRoot, kD3DXUtil, kDevice, kFontSpec, kFontDesc, kOverlayFont,
                 kCubeTexture, kVertexBuffer, kFieldCount };
    struct Case {
        const char* what;
        const char* call;  // the call to fail; null: the root object cannot be made
        int occurrence;
        bool noObject;     // success with no object, instead of a failure code
        int fieldsSet;     // fields [0, fieldsSet) of the order above hold objects
        std::size_t calls; // calls made, the failing one included
    };
    // For example, the second SetTransform is the eleventh call, and by then the root, Direct3D,
    // D3DX and device fields are held, hence 4 and 11. A call that succeeds with no object must
    // give the same figures as the same call failing.
    const Case cases[] = {
        {"no root object", nullptr, 0, false, 0, 1},
        {"Direct3D object", "Direct3DCreate", 1, false, 1, 2},
        {"device creation", "CreateDevice", 1, false, 3, 5},
        {"device comes back empty", "CreateDevice", 1, true, 3, 5},
        {"a render state", "SetRenderState", 2, false, 4, 8},
        {"the view transform", "SetTransform", 2, false, 4, 11},
        {"the font handle", "get_hFont", 1, false, 6, 17},
        {"the font", "CreateFont", 1, false, 6, 18},
        {"the texture", "CreateTextureFromFileEx", 1, false, 7, 19},
        {"no texture comes back", "CreateTextureFromFileEx", 1, true, 7, 19},
        {"the cube's buffer", "CreateVertexBuffer", 1, false, 8, 20},
        {"the lights", "SetLight", 3, false, 9, 24},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.call == nullptr) {
            // The root's creator returns a reference and not an HRESULT, so a code injected with
            // FailCall would not reach the form; the flag makes it return null.
            f.platform.rootMissing = true;
        } else if (c.noObject) {
            f.platform.log->GiveNoObject(c.call, c.occurrence);
        } else {
            f.platform.log->FailCall(c.call, c.occurrence, D3DERR_INVALIDCALL);
        }
        EXPECT_FALSE(f.form.Initialise()) << c.what;
        EXPECT_FALSE(f.form.SetupFailure().empty()) << c.what;
        EXPECT_EQ(f.platform.log->Calls().size(), c.calls) << c.what;
        const bool held[kFieldCount] = {
            bool(f.form.DxRoot),      bool(f.form.D3DRoot),    bool(f.form.D3DXUtil),
            bool(f.form.Device),      bool(f.form.FontSpec),   bool(f.form.FontDesc),
            bool(f.form.OverlayFont), bool(f.form.CubeTexture), bool(f.form.VertexBuffer)};
        for (int field = 0; field < kFieldCount; ++field) {
            // Checks both directions: fields before the failing step are still held, and later
            // ones were not touched.
            EXPECT_EQ(held[field], field < c.fieldsSet) << c.what << ": field " << field;
        }
    }
}

// Unlike the steps in the table above, a failed format check does not stop the sequence; the depth
// buffer stays enabled and only its format changes, from 80 to 0.
TEST(Initialise, AFailedDepthCheckStillCreatesTheDeviceWithFormatZero) {
    Fixture f;
    f.platform.log->FailCall("CheckDeviceFormat", 1, D3DERR_NOTAVAILABLE);
    EXPECT_TRUE(f.form.Initialise());
    ASSERT_EQ(f.platform.root->d3d->parameters.size(), 1u);
    EXPECT_EQ(f.platform.root->d3d->parameters[0].EnableAutoDepthStencil, 1);
    EXPECT_EQ(f.platform.root->d3d->parameters[0].AutoDepthStencilFormat, 0u);
}

TEST(Initialise, NamesWhatFailed) {
    Fixture f;
    f.platform.log->FailCall("CreateTextureFromFileEx", 1, D3DXERR_INVALIDDATA);
    EXPECT_FALSE(f.form.Initialise());
    // The search is case-sensitive, so the name CreateTextureFromFileEx in the injected message
    // does not satisfy it; the lower-case word must come from elsewhere in the text.
    EXPECT_NE(f.form.SetupFailure().find("texture"), std::string::npos) << f.form.SetupFailure();
}

}  // namespace
