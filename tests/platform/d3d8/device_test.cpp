// The device front: what it draws and returns as it starts, the table of refused calls (each returns its code and
// changes nothing), the references it holds, clears, and presenting through a flipping chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/d3dx8/d3dx8.h"
#include "tests/platform/raster/device_harness.h"

namespace device_tests {
namespace {

// A triangle of one colour at depth z, corners given in screen pixels; clockwise on the screen
// unless turned.
std::vector<ColouredVertex> ScreenTriangle(const TestDevice& d, float z, D3DCOLOR colour,
                                           bool clockwise = true) {
    // The right angle is at the top left, pixel (1, 1). Going on to the top right and then the
    // bottom left is clockwise on a screen whose y runs downward.
    const ColouredVertex a{d.ClipX(1), d.ClipY(1), z, colour};
    const ColouredVertex b{d.ClipX(31), d.ClipY(1), z, colour};
    const ColouredVertex c{d.ClipX(1), d.ClipY(31), z, colour};
    if (clockwise) return {a, b, c};
    // Swapping two corners reverses the winding and covers the same pixels, so a difference in the
    // result can come from culling alone.
    return {a, c, b};
}

// What a device fresh from CreateDevice draws, one documented default at a time: the state that
// decides each case is left as the device starts.
TEST(Device, AFreshDeviceDrawsWithTheDocumentedDefaults) {
    constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
    // A 5-6-5 pixel keeps red in bits 11 to 15 and green in bits 5 to 10, so full red is 0xF800
    // and full green 0x07E0.
    constexpr WORD kRed565 = 0xF800, kGreen565 = 0x07E0;
    const int x = 6, y = 6;  // inside every triangle below
    {
        SCOPED_TRACE("culling: counter-clockwise triangles are culled, clockwise ones drawn");
        TestDevice d;
        // Lighting goes off so that the vertex colour reaches the pixel unchanged; the cull mode,
        // which this case is about, is not touched.
        ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
        d.ClearAll();
        d.Bind(ScreenTriangle(d, 0.5f, kRed, false), kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(x, y), 0);
        d.Bind(ScreenTriangle(d, 0.5f, kRed), kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(x, y), kRed565);
    }
    {
        SCOPED_TRACE("lighting is on: with no light and no ambient level a coloured vertex is black");
        TestDevice d;
        // Cleared to white, so a black pixel can only have been written by the triangle and does
        // not just show the background.
        d.ClearAll(0xFFFFFFFF);
        d.Bind(ScreenTriangle(d, 0.5f, kRed), kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(x, y), 0);
    }
    {
        SCOPED_TRACE("depth: tested less-or-equal and written, with the depth buffer made");
        TestDevice d;
        ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
        d.ClearAll();
        d.Bind(ScreenTriangle(d, 0.25f, kRed), kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        d.Bind(ScreenTriangle(d, 0.75f, kGreen), kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(x, y), kRed565) << "the farther triangle must fail the test";
        // Drawn at the same depth as the red triangle that won. A strict less-than test would keep
        // the red, so green proves both the comparison and that the first draw stored its depth.
        d.Bind(ScreenTriangle(d, 0.25f, kGreen), kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(x, y), kGreen565) << "an equal depth passes";
    }
    {
        SCOPED_TRACE("without a depth buffer, depth is off: the last triangle drawn shows");
        // The third argument leaves out the depth buffer. The draws repeat those of the previous
        // case, nearer red and then farther green, and the outcome is the opposite.
        TestDevice d(32, 32, false);
        ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
        d.ClearAll();
        d.Bind(ScreenTriangle(d, 0.25f, kRed), kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        d.Bind(ScreenTriangle(d, 0.75f, kGreen), kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(x, y), kGreen565);
    }
    {
        SCOPED_TRACE("no blending, no alpha test: a colour with alpha 0 is written whole");
        TestDevice d;
        ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
        d.ClearAll(0xFFFFFFFF);
        // Red with alpha 0 over white: blending by source alpha would leave the white, and an
        // alpha test could drop the pixel. Plain red shows that neither took place.
        d.Bind(ScreenTriangle(d, 0.5f, 0x00FF0000), kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(x, y), kRed565);
    }
    {
        SCOPED_TRACE("Gouraud shading and the viewport over the whole buffer");
        TestDevice d;
        ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
        d.ClearAll();
        // One triangle covers the whole target: its long edge runs from (3, 1) to (-1, -3) and
        // touches the viewport's bottom right corner, (1, -1). Red lies at the top left and green
        // at the other two corners, so opposite pixels must differ in colour.
        d.Bind(std::vector<ColouredVertex>{{-1, 1, 0.5f, kRed},
                                           {3, 1, 0.5f, kGreen},
                                           {-1, -3, 0.5f, kGreen}},
               kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_NE(d.Pixel(0, 0), 0);
        EXPECT_NE(d.Pixel(31, 31), 0);
        EXPECT_NE(d.Pixel(0, 0), d.Pixel(31, 31)) << "the colour must vary over the triangle";
    }
}

// The Get* calls return what the Set* calls before them stored, and the documented starting values
// before any Set*.
TEST(Device, GetReturnsWhatSetStored) {
    TestDevice d;
    DWORD value = 0;
    // Read before any Set call, so this is the value the device starts with.
    ASSERT_EQ(d.device->GetRenderState(D3DRS_ZFUNC, &value), D3D_OK);
    EXPECT_EQ(value, DWORD{D3DCMP_LESSEQUAL});
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_AMBIENT, 0x00123456}, {D3DRS_ZFUNC, D3DCMP_GREATER}};
    for (const auto& s : states) {
        ASSERT_EQ(d.device->SetRenderState(s.state, s.value), D3D_OK);
        ASSERT_EQ(d.device->GetRenderState(s.state, &value), D3D_OK);
        EXPECT_EQ(value, s.value) << "render state " << s.state;
    }

    D3DMATRIX world = {}, got = {};
    ASSERT_EQ(d.device->GetTransform(D3DTS_WORLD, &got), D3D_OK);
    EXPECT_EQ(std::memcmp(&got, &kIdentityMatrix, sizeof got), 0);
    // Sixteen different values from -7.5 to 7.5, so a matrix stored transposed or only in part
    // would not compare equal.
    for (int i = 0; i < 16; ++i) world.m[i / 4][i % 4] = float(i) - 7.5f;
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        ASSERT_EQ(d.device->SetTransform(t, &world), D3D_OK);
        ASSERT_EQ(d.device->GetTransform(t, &got), D3D_OK);
        EXPECT_EQ(std::memcmp(&got, &world, sizeof got), 0) << "transform " << t;
    }

    D3DVIEWPORT8 viewport = {};
    ASSERT_EQ(d.device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.Height, 32u);
    EXPECT_EQ(viewport.MaxZ, 1.0f);
    // Differs from the starting viewport in each of its six fields and stays inside the 32 × 32
    // target: 4 + 10 = 14 across and 6 + 12 = 18 down.
    const D3DVIEWPORT8 smaller = {4, 6, 10, 12, 0.25f, 0.75f};
    ASSERT_EQ(d.device->SetViewport(&smaller), D3D_OK);
    ASSERT_EQ(d.device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(std::memcmp(&viewport, &smaller, sizeof viewport), 0);

    D3DMATERIAL8 material = {}, gotMaterial = {};
    material.Diffuse = {0.5f, 0.25f, 1, 1};
    material.Power = 3;
    ASSERT_EQ(d.device->SetMaterial(&material), D3D_OK);
    ASSERT_EQ(d.device->GetMaterial(&gotMaterial), D3D_OK);
    // Compared as bytes, so the fields left at zero must come back as zero too.
    EXPECT_EQ(std::memcmp(&gotMaterial, &material, sizeof material), 0);
}

// Everything a caller can observe of the device, to show that a refused call changed nothing.
struct Snapshot {
    std::vector<DWORD> renderStates;
    std::vector<float> numbers;  // transforms, material, viewport, lights
    std::vector<BOOL> enabled;
    std::vector<WORD> colour, depth;
    // Compares member by member, lengths included, so a light slot that was empty and becomes set
    // shows up as extra numbers.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Observe(TestDevice& d) {
    Snapshot s;
    // Tries each number below the count. Those that name no render state are refused and skipped,
    // and since the same ones are skipped each time, two snapshots still line up.
    for (DWORD state = 0; state < SoftwareDevice::kRenderStateCount; ++state) {
        DWORD value = 0;
        if (d.device->GetRenderState(state, &value) == D3D_OK) s.renderStates.push_back(value);
    }
    const auto add = [&s](const void* record, std::size_t bytes) {
        const auto* f = static_cast<const float*>(record);
        s.numbers.insert(s.numbers.end(), f, f + bytes / sizeof(float));
    };
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        D3DMATRIX m;
        EXPECT_EQ(d.device->GetTransform(t, &m), D3D_OK);
        add(&m, sizeof m);
    }
    D3DMATERIAL8 material;
    EXPECT_EQ(d.device->GetMaterial(&material), D3D_OK);
    add(&material, sizeof material);
    D3DVIEWPORT8 viewport;
    EXPECT_EQ(d.device->GetViewport(&viewport), D3D_OK);
    add(&viewport, sizeof viewport);
    for (DWORD i = 0; i < kMaxActiveLights; ++i) {
        D3DLIGHT8 light = {};
        // -1 is neither on nor off, so a slot for which the device writes nothing keeps a mark of
        // its own and cannot be mistaken for a light that is off.
        BOOL on = -1;
        if (d.device->GetLight(i, &light) == D3D_OK) add(&light, sizeof light);
        d.device->GetLightEnable(i, &on);
        s.enabled.push_back(on);
    }
    const raster::Framebuffer& fb = d.software->Buffers();
    // Copies the pixels and depths, since the device goes on drawing into these buffers and a
    // pointer would show the later contents in both snapshots.
    s.colour.assign(fb.Colour(), fb.Colour() + fb.Width() * fb.Height());
    s.depth.assign(fb.Depth(), fb.Depth() + fb.Width() * fb.Height());
    return s;
}

// A texture that implements the interface but was not created by the device. It stands for an
// object of another implementation, which SetTexture has to refuse.
class ForeignTexture final : public Direct3DBaseTexture8 {
public:
    DWORD GetLevelCount() override { return 1; }
};

TEST(Device, RefusedCallsReturnTheirCodeAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<HRESULT(TestDevice&)> call;
        bool inScene = false;  // the call is made inside BeginScene/EndScene
    };
    // A point light the device accepts. The light cases below start from it and spoil one
    // condition each, so the refusal can be put down to that condition.
    D3DLIGHT8 point = {};
    point.Type = D3DLIGHT_POINT;
    point.Range = 10;
    point.Attenuation0 = 1;
    const auto withLight = [point](auto change) {
        D3DLIGHT8 l = point;
        change(l);
        // The changed light is captured by value, because the returned call runs long after this
        // function's local copy has gone.
        return [l](TestDevice& d) { return d.device->SetLight(0, &l); };
    };
    const D3DMATRIX m = Identity();
    const Case cases[] = {
        {"unknown render state", [](TestDevice& d) { return d.device->SetRenderState(999, 0); }},
        {"render state between known ones",
         [](TestDevice& d) { return d.device->SetRenderState(1, 0); }},
        {"cull mode 0", [](TestDevice& d) { return d.device->SetRenderState(D3DRS_CULLMODE, 0); }},
        {"z function 9", [](TestDevice& d) { return d.device->SetRenderState(D3DRS_ZFUNC, 9); }},
        {"GetRenderState without a place",
         [](TestDevice& d) { return d.device->GetRenderState(D3DRS_ZFUNC, nullptr); }},
        {"transform without matrix",
         [](TestDevice& d) { return d.device->SetTransform(D3DTS_WORLD, nullptr); }},
        {"unknown transform", [m](TestDevice& d) { return d.device->SetTransform(77, &m); }},
        {"viewport past the target",
         [](TestDevice& d) {
             // Starts at 8 and is 32 wide, so it would end at 40 on a target 32 pixels across.
             D3DVIEWPORT8 v = {8, 0, 32, 32, 0, 1};
             return d.device->SetViewport(&v);
         }},
        {"viewport MinZ above MaxZ",
         [](TestDevice& d) {
             D3DVIEWPORT8 v = {0, 0, 16, 16, 0.8f, 0.2f};
             return d.device->SetViewport(&v);
         }},
        {"material missing", [](TestDevice& d) { return d.device->SetMaterial(nullptr); }},
        {"light slot 8", [point](TestDevice& d) { return d.device->SetLight(8, &point); }},
        {"light of unknown type", withLight([](D3DLIGHT8& l) { l.Type = 4; })},
        {"light type 0", withLight([](D3DLIGHT8& l) { l.Type = 0; })},
        {"point light with no attenuation", withLight([](D3DLIGHT8& l) { l.Attenuation0 = 0; })},
        {"point light with negative range", withLight([](D3DLIGHT8& l) { l.Range = -1; })},
        {"spot light with Theta above Phi", withLight([](D3DLIGHT8& l) {
             // A spot light also needs a direction, so a valid one is given; what remains wrong is
             // the inner angle, 1.0, being larger than the outer, 0.5.
             l.Type = D3DLIGHT_SPOT;
             l.Direction = {0, 0, 1};
             l.Theta = 1.0f;
             l.Phi = 0.5f;
         })},
        {"enable light slot 8", [](TestDevice& d) { return d.device->LightEnable(8, 1); }},
        {"vertex format with XYZRHW",
         [](TestDevice& d) { return d.device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE); }},
        {"vertex format with specular",
         [](TestDevice& d) { return d.device->SetVertexShader(D3DFVF_XYZ | D3DFVF_SPECULAR); }},
        {"vertex buffer of length 0",
         [](TestDevice& d) {
             Ref<Direct3DVertexBuffer8> b;
             return d.device->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &b);
         }},
        {"vertex buffer beyond 64 MiB",
         [](TestDevice& d) {
             Ref<Direct3DVertexBuffer8> b;
             // One byte past the limit. The size exactly at the limit is accepted, as a later test
             // checks.
             return d.device->CreateVertexBuffer((64u << 20) + 1, 0, 0, D3DPOOL_DEFAULT, &b);
         }},
        {"texture of side 0",
         [](TestDevice& d) {
             Ref<Direct3DTexture8> t;
             return d.device->CreateTexture(0, 16, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t);
         }},
        {"texture too large",
         [](TestDevice& d) {
             Ref<Direct3DTexture8> t;
             return d.device->CreateTexture(kMaxTextureSide + 1, 16, 1, 0, D3DFMT_R5G6B5,
                                            D3DPOOL_MANAGED, &t);
         }},
        {"texture in A8R8G8B8",
         [](TestDevice& d) {
             Ref<Direct3DTexture8> t;
             return d.device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
         }},
        {"texture stage 8", [](TestDevice& d) { return d.device->SetTexture(8, nullptr); }},
        {"texture from elsewhere",
         [](TestDevice& d) { return d.device->SetTexture(0, std::make_shared<ForeignTexture>()); }},
        {"stream 16", [](TestDevice& d) { return d.device->SetStreamSource(16, nullptr, 16); }},
        {"clear count without rectangles",
         [](TestDevice& d) {
             return d.device->Clear(1, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0);
         }},
        {"clear with no flags",
         [](TestDevice& d) { return d.device->Clear(0, nullptr, 0, 0xFFFFFFFF, 1, 0); }},
        {"clear of a stencil",
         [](TestDevice& d) {
             // The target flag is valid by itself, so this also checks that nothing is cleared
             // before the refusal: a white pixel would show that the colour had been done first.
             return d.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFFFFFFFF, 1,
                                    0);
         }},
        {"clear to depth 2",
         [](TestDevice& d) {
             // Depth must lie between 0 and 1. As with the stencil, the valid colour part must not
             // be carried out before the depth is refused.
             return d.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 2,
                                    0);
         }},
        {"end scene without a scene", [](TestDevice& d) { return d.device->EndScene(); }},
        {"begin scene twice", [](TestDevice& d) { return d.device->BeginScene(); }, true},
        {"draw outside a scene",
         [](TestDevice& d) { return d.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1); }},
        {"draw past the buffer's end",
         [](TestDevice& d) { return d.device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1); }, true},
        {"draw a huge count",
         [](TestDevice& d) { return d.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 0xFFFFFFFF); },
         true},
        {"draw lines", [](TestDevice& d) { return d.device->DrawPrimitive(D3DPT_LINELIST, 0, 1); },
         true},
        {"draw with a stride unlike the format",
         [](TestDevice& d) {
             // Sets a format that does not fit the bound stride, then restores the first one after
             // the draw. Without the restoring call the follow-up draw, which has to succeed,
             // would be refused for the same reason.
             EXPECT_EQ(d.device->SetVertexShader(kNormalFvf), D3D_OK);
             const HRESULT hr = d.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
             EXPECT_EQ(d.device->SetVertexShader(kColouredFvf), D3D_OK);
             return hr;
         },
         true},
        {"scene target outside a scene",
         [](TestDevice& d) {
             SceneTarget t;
             return d.device->GetSceneTarget(RECT{0, 0, 8, 8}, &t);
         }},
        {"present inside a scene",
         [](TestDevice& d) { return d.device->Present(nullptr, nullptr, 0, nullptr); }, true},
        {"present with a source rectangle",
         [](TestDevice& d) {
             RECT r = {0, 0, 8, 8};
             return d.device->Present(&r, nullptr, 0, nullptr);
         }},
    };
    for (const Case& c : cases) {
        // A new device for each case, so one that wrongly changed something cannot affect the
        // next.
        TestDevice d;
        d.Flat2D();
        // Exactly three vertices: a list triangle starting at vertex 1 would need a fourth. A
        // strip of 0xFFFFFFFF triangles needs two vertices more than that, a sum that wraps to 1
        // in 32 bits and would then seem to fit.
        d.Bind(
            std::vector<ColouredVertex>{
                {-1, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000}},
            kColouredFvf);
        // Slot 1 gives the snapshot a light to compare. The cases that load a light aim at slot 0,
        // which is empty, or at slot 8, which does not exist.
        ASSERT_EQ(d.device->SetLight(1, &point), D3D_OK);
        // A colour and a depth that no case asks for, so a stray clear or draw would stand out in
        // the snapshot.
        d.ClearAll(0x00123456, 0.5f);
        // The scene is opened before the snapshot and stays open until the checks are done, so the
        // refused call is made in the middle of it.
        if (c.inScene) {
            ASSERT_EQ(d.device->BeginScene(), D3D_OK);
        }
        const Snapshot before = Observe(d);
        // Emptied after the snapshot, whose own refused reads could leave a reason behind. For the
        // same reason the text is checked before the second snapshot is taken.
        platform::SetFailureReason("");
        EXPECT_EQ(c.call(d), D3DERR_INVALIDCALL) << c.name;
        EXPECT_FALSE(platform::LastFailureReason().empty()) << c.name << ": no reason recorded";
        EXPECT_TRUE(Observe(d) == before) << c.name << " changed the device";
        EXPECT_EQ(d.target.PresentCount(), 0u) << c.name;
        if (c.inScene) {
            // Still inside the scene: the draw that was refused leaves a drawable scene behind.
            EXPECT_EQ(d.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK) << c.name;
            // Succeeds only while a scene is open, so the refused call, a second BeginScene or a
            // Present among them, must not have closed it.
            EXPECT_EQ(d.device->EndScene(), D3D_OK) << c.name;
        }
    }
}

TEST(Device, AcceptsPrimitiveCountZeroAndTheEdgesOfItsRanges) {
    TestDevice d;
    d.Flat2D();
    // All three corners are the same point, so nothing is drawn; this test is about the codes
    // returned.
    d.Bind(std::vector<ColouredVertex>(3, ColouredVertex{0, 0, 0.5f, 0}), kColouredFvf);
    ASSERT_EQ(d.device->BeginScene(), D3D_OK);
    // A start equal to the number of vertices is allowed when no triangle is asked for, since
    // nothing is read.
    EXPECT_EQ(d.device->DrawPrimitive(D3DPT_TRIANGLELIST, 3, 0), D3D_OK);
    EXPECT_EQ(d.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);  // exactly the buffer
    EXPECT_EQ(d.device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 1), D3D_OK);
    SceneTarget target;
    EXPECT_EQ(d.device->GetSceneTarget(RECT{0, 0, 32, 32}, &target), D3D_OK);
    EXPECT_EQ(target.width, 32);
    // The scene target points into the back buffer itself and is no copy, so whatever is written
    // through it lands in the frame.
    EXPECT_EQ(target.pixels, d.software->Buffers().Colour());
    EXPECT_EQ(d.device->EndScene(), D3D_OK);
    Ref<Direct3DVertexBuffer8> b;
    EXPECT_EQ(d.device->CreateVertexBuffer(64u << 20, 0, 0, D3DPOOL_DEFAULT, &b), D3D_OK);
    Ref<Direct3DTexture8> t;
    // Zero levels asks for the full chain, halving the side down to 1: 128 is 2 to the 7th, which
    // gives 7 + 1 = 8 levels.
    EXPECT_EQ(d.device->CreateTexture(128, 128, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 8u);  // 128 … 1
}

TEST(Device, LightSlotsKeepWhatWasSetAndEnablingAnUnsetSlotLoadsTheDefaultLight) {
    TestDevice d;
    D3DLIGHT8 light = {};
    EXPECT_EQ(d.device->GetLight(3, &light), D3DERR_INVALIDCALL);  // never set
    // Enabling a slot that was never set fills it first, with a white directional light shining
    // along +z, so the GetLight that was refused a moment ago now succeeds.
    ASSERT_EQ(d.device->LightEnable(3, 1), D3D_OK);
    ASSERT_EQ(d.device->GetLight(3, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Diffuse.r, 1.0f);
    EXPECT_EQ(light.Direction.z, 1.0f);
    BOOL on = 0;
    ASSERT_EQ(d.device->GetLightEnable(3, &on), D3D_OK);
    EXPECT_TRUE(on);
    D3DLIGHT8 spot = {};
    spot.Type = D3DLIGHT_SPOT;
    spot.Direction = {1, 0, 0};
    spot.Range = 100;
    // Attenuation0 stays zero. A light is refused only when it has no attenuation at all, so the
    // linear term is enough.
    spot.Attenuation1 = 0.05f;
    spot.Theta = 0.5f;
    spot.Phi = 0.9f;
    ASSERT_EQ(d.device->SetLight(2, &spot), D3D_OK);
    ASSERT_EQ(d.device->GetLight(2, &light), D3D_OK);
    EXPECT_EQ(light.Phi, 0.9f);
    ASSERT_EQ(d.device->GetLightEnable(2, &on), D3D_OK);
    EXPECT_FALSE(on);  // loaded, still off
}

TEST(Device, HoldsReferencesToWhatIsBound) {
    TestDevice d;
    // Weak references watch the objects without keeping them alive. Once the block below has
    // ended, its own references are gone, and what still holds the objects is the device.
    std::weak_ptr<Direct3DTexture8> texture;
    std::weak_ptr<Direct3DVertexBuffer8> buffer;
    {
        Ref<Direct3DTexture8> t;
        ASSERT_EQ(d.device->CreateTexture(8, 8, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t), D3D_OK);
        Ref<Direct3DBaseTexture8> base;
        ASSERT_EQ(QueryBaseTexture(t, &base), D3D_OK);
        ASSERT_EQ(d.device->SetTexture(0, base), D3D_OK);
        texture = t;
        Ref<Direct3DVertexBuffer8> b;
        // 48 bytes are three vertices of 16 bytes, the stride bound below.
        ASSERT_EQ(d.device->CreateVertexBuffer(48, 0, kColouredFvf, D3DPOOL_DEFAULT, &b), D3D_OK);
        ASSERT_EQ(d.device->SetStreamSource(0, b, 16), D3D_OK);
        buffer = b;
    }
    EXPECT_FALSE(texture.expired());
    EXPECT_FALSE(buffer.expired());
    // Binding null lets go of the object held before, and as that was the last reference, the
    // object is destroyed at once.
    ASSERT_EQ(d.device->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(d.device->SetStreamSource(0, nullptr, 0), D3D_OK);
    EXPECT_TRUE(texture.expired());
    EXPECT_TRUE(buffer.expired());
}

TEST(Device, ClearRoundsTheColourAndClipsRectanglesToTheViewport) {
    struct Case {
        D3DCOLOR colour;
        WORD expected;  // floor(c/255·31 + 0.5), floor(c/255·63 + 0.5) by hand
    };
    const Case cases[] = {
        {0x00000000, 0x0000},
        {0xFFFFFFFF, 0xFFFF},
        {0x00808080, (16 << 11) | (32 << 5) | 16},
        {0x00040204, (0 << 11) | (0 << 5) | 0},  // 4/255·31 = 0.49 rounds down; 2/255·63 = 0.49 too
        {0x00050305, (1 << 11) | (1 << 5) | 1},  // 0.61 and 0.74 round up
        {0x00FF0000, 0xF800},
    };
    for (const Case& c : cases) {
        TestDevice d;
        ASSERT_EQ(d.device->Clear(0, nullptr, D3DCLEAR_TARGET, c.colour, 1, 0), D3D_OK);
        EXPECT_EQ(d.Pixel(7, 9), c.expected) << std::hex << c.colour;
    }
    TestDevice d;
    d.ClearAll(0, 1.0f);
    D3DVIEWPORT8 viewport = {4, 4, 20, 20, 0, 1};
    ASSERT_EQ(d.device->SetViewport(&viewport), D3D_OK);
    // Right and bottom edges are exclusive. Cut to the viewport, which spans 4 to 23, the first
    // rectangle keeps 4 to 9 and the second 20 to 23 on both axes, so 36 + 16 = 52 pixels are
    // cleared. The second also reaches past the target, which is no error.
    const D3DRECT rects[] = {{0, 0, 10, 10}, {20, 20, 40, 40}};
    ASSERT_EQ(d.device->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 0.5f, 0),
              D3D_OK);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inViewport = x >= 4 && x < 24 && y >= 4 && y < 24;
            const bool inRect = (x < 10 && y < 10) || (x >= 20 && y >= 20);
            const bool cleared = inViewport && inRect;
            ASSERT_EQ(d.Pixel(x, y), cleared ? 0xFFFF : 0) << x << "," << y;
            // 0.5·65535 + 0.5 = 32768 exactly.
            ASSERT_EQ(d.Depth(x, y), cleared ? 32768 : 65535) << x << "," << y;
        }
    }
    // Without rectangles Clear covers the viewport only.
    ASSERT_EQ(d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000, 1, 0), D3D_OK);
    EXPECT_EQ(d.Pixel(4, 4), 0xF800);
    // Lies outside the viewport and keeps the black of the first clear, which was made while the
    // viewport still covered the whole target.
    EXPECT_EQ(d.Pixel(3, 3), 0);
}

TEST(Device, PresentShowsTheBackBufferAndFlipsIt) {
    TestDevice d;
    ASSERT_EQ(d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000, 1, 0), D3D_OK);
    ASSERT_EQ(d.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    EXPECT_EQ(d.target.PresentCount(), 1u);
    // Index 100 is row 3, column 4 of a frame 32 pixels wide: 3·32 + 4. The same pixel is read
    // from the back buffer at the end.
    EXPECT_EQ(d.target.Frame()[100], 0xF800);
    ASSERT_EQ(d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF00, 1, 0), D3D_OK);
    ASSERT_EQ(d.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    EXPECT_EQ(d.target.Frame()[100], 0x07E0);
    // With one back buffer the chain hands back the frame before last.
    EXPECT_EQ(d.Pixel(4, 3), 0xF800);
}

// A flipped frame is kept where the device drew it, without a copy, since the device draws the next
// frame into the other buffer; a frame of the copying swap effects is copied. Either way the target
// shows the frame presented until the next Present, and still after the device has gone.
TEST(Device, APresentedFrameStaysAsPresentedWithOrWithoutACopy) {
    struct Case {
        const char* name;
        D3DSWAPEFFECT swap;
        bool keptWhereDrawn;
    };
    const Case cases[] = {{"flip", D3DSWAPEFFECT_FLIP, true},
                          {"discard", D3DSWAPEFFECT_DISCARD, true},
                          {"copy", D3DSWAPEFFECT_COPY, false},
                          {"copy with vsync", D3DSWAPEFFECT_COPY_VSYNC, false}};
    const auto shows = [](const TestDevice& d, WORD value) {
        return std::all_of(d.target.Frame().begin(), d.target.Frame().end(),
                           [value](WORD p) { return p == value; });
    };
    for (const Case& c : cases) {
        TestDevice d(32, 32, true, c.swap);
        ASSERT_EQ(d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000, 1, 0), D3D_OK);
        // Taken before Present, because presenting turns the chain and the device may then be
        // drawing into another buffer.
        const WORD* drawn = d.software->Buffers().Colour();
        ASSERT_EQ(d.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
        // Equal addresses mean the target shows the very memory that was drawn into; different
        // ones mean it holds a copy.
        EXPECT_EQ(d.target.Frame().data() == drawn, c.keptWhereDrawn) << c.name;
        ASSERT_EQ(d.target.Frame().size(), 32u * 32u);
        // The next frame is drawn before it is presented.
        ASSERT_EQ(d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF00, 1, 0), D3D_OK);
        // The back buffer is green by now, yet the target must still show red: drawing the next
        // frame may not reach the one on show.
        EXPECT_TRUE(shows(d, 0xF800)) << c.name;
        ASSERT_EQ(d.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
        EXPECT_TRUE(shows(d, 0x07E0)) << c.name;
        // Both handles to the device are dropped, so the pixels checked next have to be kept alive
        // by the target.
        d.software = nullptr;
        d.device.reset();
        EXPECT_TRUE(shows(d, 0x07E0)) << c.name << ", after the device went";
    }
}

TEST(Device, DrawsNothingOutsideTheViewport) {
    TestDevice d;
    d.Flat2D();
    D3DVIEWPORT8 viewport = {8, 8, 16, 16, 0, 1};
    ASSERT_EQ(d.device->SetViewport(&viewport), D3D_OK);
    // A triangle far larger than the viewport: clip-space ±3.
    d.Bind(std::vector<ColouredVertex>{{-3, 3, 0.5f, 0xFFFFFFFF},
                                       {3, 3, 0.5f, 0xFFFFFFFF},
                                       {-3, -3, 0.5f, 0xFFFFFFFF},
                                       {3, 3, 0.5f, 0xFFFFFFFF},
                                       {3, -3, 0.5f, 0xFFFFFFFF},
                                       {-3, -3, 0.5f, 0xFFFFFFFF}},
           kColouredFvf);
    // Both triangles together form a square. Around the viewport's centre at 16, with a half-width
    // of 8, ±3 becomes pixels -8 to 40, so without clipping the whole target would turn white.
    d.Draw(D3DPT_TRIANGLELIST, 2);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The viewport starts at 8 and is 16 wide, so 23 is the last pixel inside. Each pixel
            // is checked, which catches a border that is off by one on any side.
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            ASSERT_EQ(d.Pixel(x, y), inside ? 0xFFFF : 0) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace device_tests
