// The span loop compiled for each processor target draws byte-identical frames: colour and depth
// of scenes that reach every specialisation of the loop (shaded and one-colour faces, textures
// wrapped by mask and by division, coordinates far outside the texture, every depth function with
// and without writes, spans of every length and ragged ends) and whole frames of the demo's size,
// each drawn on every target this processor runs and compared with the best target's, and with the
// work the triangle set-up's proofs save left undone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/raster/device_harness.h"
#include "platform/raster/vector_math.h"

namespace device_tests {
namespace {

using Frame = BufferContents;

Ref<Direct3DTexture8> HashTexture(TestDevice& d, UINT side) {
    Ref<Direct3DTexture8> texture;
    EXPECT_EQ(
        d.device->CreateTexture(side, side, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture),
        D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    auto* texels = static_cast<WORD*>(locked.pBits);
    for (UINT i = 0; i < side * side; ++i) texels[i] = static_cast<WORD>(i * 2654435761u >> 16);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    Ref<Direct3DBaseTexture8> base;
    EXPECT_EQ(QueryBaseTexture(texture, &base), D3D_OK);
    EXPECT_EQ(d.device->SetTexture(0, base), D3D_OK);
    return texture;
}

// XYZ | NORMAL | TEX1, the demo's vertex.
struct CubeVertex {
    float x, y, z, nx, ny, nz, u, v;
};

std::vector<CubeVertex> Cube() {
    struct Face {
        D3DVECTOR normal, right, up;
    };
    const Face faces[] = {{{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
                          {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                          {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    std::vector<CubeVertex> out;
    for (const Face& f : faces) {
        const auto corner = [&](float s, float t) {
            return CubeVertex{f.normal.x + s * f.right.x + t * f.up.x,
                              f.normal.y + s * f.right.y + t * f.up.y,
                              f.normal.z + s * f.right.z + t * f.up.z,
                              f.normal.x,
                              f.normal.y,
                              f.normal.z,
                              (s + 1) * 1.5f,
                              (1 - t) * 1.5f};
        };
        const CubeVertex a = corner(-1, -1), b = corner(-1, 1), c = corner(1, 1), d = corner(1, -1);
        out.insert(out.end(), {a, b, c, a, c, d});
    }
    return out;
}

struct CubeScene {
    D3DLIGHTTYPE light;
    UINT textureSide;
    DWORD zFunc;  // for the unlit triangle drawn through the cube
    bool zWrite;
    // 97 × 83 pixels, so that rows end at every offset in a group; or a whole frame of the demo's
    // size, the cube alone.
    UINT width = 97, height = 83;
    float turnY = 0.6f;  // radians
    bool throughTriangle = true;
};

// A turned, textured cube under a point or spot light (colour varying across each face) or a
// directional one (each face one colour, as in the demo), then an unlit triangle cutting through
// it with the depth state given.
Frame DrawCubeScene(const CubeScene& c) {
    TestDevice d(c.width, c.height);
    D3DMATRIX world = Identity(), projection = Perspective(1, 20);
    const float a = c.turnY, b = 0.9f;
    // A turn about y then about x, written out: rows of Ry·Rx.
    world.m[0][0] = std::cos(a), world.m[0][1] = std::sin(a) * std::sin(b),
    world.m[0][2] = -std::sin(a) * std::cos(b);
    world.m[1][1] = std::cos(b), world.m[1][2] = std::sin(b);
    world.m[2][0] = std::sin(a), world.m[2][1] = -std::cos(a) * std::sin(b),
    world.m[2][2] = std::cos(a) * std::cos(b);
    world.m[3][2] = 4;
    EXPECT_EQ(d.device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    EXPECT_EQ(d.device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    EXPECT_EQ(d.device->SetRenderState(D3DRS_AMBIENT, 0x00202020), D3D_OK);
    D3DMATERIAL8 material = {};
    material.Diffuse = material.Ambient = {1, 1, 1, 1};
    EXPECT_EQ(d.device->SetMaterial(&material), D3D_OK);
    D3DLIGHT8 light = {};
    light.Type = c.light;
    light.Diffuse = {0.3f, 0.5f, 1, 1};
    light.Position = {2, 1, 0};
    light.Direction = {-1, -0.5f, 1};
    light.Range = 100;
    light.Attenuation1 = 0.3f;
    light.Theta = 0.3f;
    light.Phi = 0.9f;
    light.Falloff = 1;
    EXPECT_EQ(d.device->SetLight(0, &light), D3D_OK);
    EXPECT_EQ(d.device->LightEnable(0, 1), D3D_OK);
    const Ref<Direct3DTexture8> texture = HashTexture(d, c.textureSide);
    d.Bind(Cube(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    d.ClearAll(0x00102030);
    d.Draw(D3DPT_TRIANGLELIST, 12);
    if (!c.throughTriangle) return CaptureBuffers(d);
    EXPECT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    EXPECT_EQ(d.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    EXPECT_EQ(d.device->SetRenderState(D3DRS_ZFUNC, c.zFunc), D3D_OK);
    EXPECT_EQ(d.device->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite), D3D_OK);
    EXPECT_EQ(d.device->SetTexture(0, nullptr), D3D_OK);
    d.Bind(
        std::vector<ColouredVertex>{
            {-3, -2, 3, 0xFFFF0000}, {3, -1, 6, 0xFF00FF00}, {0, 3, 4.5f, 0xFF0000FF}},
        kColouredFvf);
    d.Draw(D3DPT_TRIANGLELIST, 1);
    return CaptureBuffers(d);
}

// Texture coordinates reaching ±3·10^9 at two corners of a quad, perspective and unlit: there the
// conversions meet values no integer holds, elsewhere large and small ones that fit.
Frame DrawFarCoordinates(UINT textureSide) {
    TestDevice d(61, 47);
    d.Flat2D();
    const Ref<Direct3DTexture8> texture = HashTexture(d, textureSide);
    const auto v = [&](float xs, float ys, float z, float u, float t) {
        return TexturedVertex{d.ClipX(xs), d.ClipY(ys), z, 0xFFC08040, u, t};
    };
    const TexturedVertex a = v(0, 0, 0.2f, -3e9f, 500), b = v(61, 0, 0.9f, 1000, 3e9f);
    const TexturedVertex c = v(61, 47, 0.5f, 37.3f, 11.1f), e = v(0, 47, 0.7f, 1000, -20);
    d.Bind(std::vector<TexturedVertex>{a, b, c, a, c, e}, kTexturedFvf);
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLELIST, 2);
    return CaptureBuffers(d);
}


// Empty when the buffers agree; otherwise how many values differ and the first of them, which says
// more than the buffers themselves printed whole.
std::string Differences(const std::vector<WORD>& got, const std::vector<WORD>& want) {
    if (got.size() != want.size()) return "sizes differ";
    std::size_t count = 0, first = 0;
    for (std::size_t i = want.size(); i-- > 0;) {
        if (got[i] == want[i]) continue;
        ++count;
        first = i;
    }
    if (count == 0) return "";
    return std::to_string(count) + " differ, the first at " + std::to_string(first) + ": " +
           std::to_string(got[first]) + " instead of " + std::to_string(want[first]);
}

struct Scene {
    std::string name;
    std::function<Frame()> draw;
};

std::vector<Scene> Scenes() {
    std::vector<Scene> scenes;
    const auto cube = [&](const char* name, CubeScene c) {
        scenes.push_back({name, [c] { return DrawCubeScene(c); }});
    };
    // Powers of two up to 128 and beyond, and a side that wraps by division; shaded faces, and
    // faces of one colour (the integer modulation path).
    for (const D3DLIGHTTYPE light : {D3DLIGHT_POINT, D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL}) {
        for (const UINT side : {16u, 256u, 12u}) {
            scenes.push_back({"cube, light " + std::to_string(light) + ", texture " +
                                  std::to_string(side),
                              [=] { return DrawCubeScene({light, side, D3DCMP_LESSEQUAL, true}); }});
        }
    }
    cube("depth LESS", {D3DLIGHT_POINT, 16, D3DCMP_LESS, true});
    cube("depth EQUAL", {D3DLIGHT_POINT, 16, D3DCMP_EQUAL, true});
    cube("depth GREATER, no write", {D3DLIGHT_POINT, 16, D3DCMP_GREATER, false});
    cube("depth NOTEQUAL", {D3DLIGHT_DIRECTIONAL, 16, D3DCMP_NOTEQUAL, true});
    cube("depth GREATEREQUAL", {D3DLIGHT_DIRECTIONAL, 16, D3DCMP_GREATEREQUAL, true});
    cube("depth ALWAYS, no write", {D3DLIGHT_DIRECTIONAL, 16, D3DCMP_ALWAYS, false});
    cube("depth NEVER", {D3DLIGHT_DIRECTIONAL, 16, D3DCMP_NEVER, true});
    for (const UINT side : {256u, 12u}) {
        scenes.push_back({"far coordinates, texture " + std::to_string(side),
                          [side] { return DrawFarCoordinates(side); }});
    }
    // Whole frames of the demo's size (640 × 480), the cube at an angle under each kind of light.
    for (const float angle : {30.0f, 123.4f, 250.0f}) {
        for (const D3DLIGHTTYPE light : {D3DLIGHT_DIRECTIONAL, D3DLIGHT_POINT, D3DLIGHT_SPOT}) {
            const CubeScene c{light, 128, D3DCMP_ALWAYS, true, 640, 480, angle * kPi / 180,
                              false};
            scenes.push_back({"whole frame at " + std::to_string(angle) + " degrees, light type " +
                                  std::to_string(light),
                              [c] { return DrawCubeScene(c); }});
        }
    }
    return scenes;
}

TEST(SpanLoop, EveryTargetDrawsByteIdenticalFrames) {
    const std::vector<raster::SpanLoopTarget> targets = raster::SpanLoopTargets();
    ASSERT_FALSE(targets.empty());
    for (const Scene& scene : Scenes()) {
        raster::UseSpanLoopTarget(targets.front().bits);
        const Frame best = scene.draw();
        int drawn = 0;
        for (WORD w : best.colour) drawn += w != best.colour.front();
        EXPECT_GT(drawn, 500) << scene.name << ": too little drawn to compare";
        for (std::size_t t = 1; t < targets.size(); ++t) {
            raster::UseSpanLoopTarget(targets[t].bits);
            const Frame other = scene.draw();
            EXPECT_EQ(Differences(other.colour, best.colour), "")
                << scene.name << ": colour on " << targets[t].name << " against "
                << targets.front().name;
            EXPECT_EQ(Differences(other.depth, best.depth), "")
                << scene.name << ": depth on " << targets[t].name << " against "
                << targets.front().name;
        }
    }
    raster::UseSpanLoopTarget(0);
}

// What the triangle set-up proves (depth inside [0, 1], texel coordinates small) only shortens the
// work: on every target, every scene draws the same with the proofs as without them.
TEST(SpanLoop, ProofsChangeNoPixel) {
    for (const raster::SpanLoopTarget& target : raster::SpanLoopTargets()) {
        raster::UseSpanLoopTarget(target.bits);
        for (const Scene& scene : Scenes()) {
            raster::UseSpanLoopProofs(false);
            const Frame unproven = scene.draw();
            raster::UseSpanLoopProofs(true);
            const Frame proven = scene.draw();
            EXPECT_EQ(Differences(proven.colour, unproven.colour), "")
                << scene.name << ": colour on " << target.name;
            EXPECT_EQ(Differences(proven.depth, unproven.depth), "")
                << scene.name << ": depth on " << target.name;
        }
    }
    raster::UseSpanLoopTarget(0);
}

}  // namespace
}  // namespace device_tests
