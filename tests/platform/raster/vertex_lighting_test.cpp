// Lighting against the documented formulas: a face-on quad under each light type, the pixel on one
// of its corners compared with the colour worked out here from the fixed-function lighting
// equations, on every processor target of the span loop.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/raster/device_harness.h"

namespace device_tests {
namespace {

class VertexLighting : public OnEveryTarget {};
INSTANTIATE_TEST_SUITE_P(EveryTarget, VertexLighting, ::testing::ValuesIn(raster::SpanLoopTargets()),
                         TargetName);

// The quad faces the camera (normal −z) at camera depth 0.5 under identity transforms, so camera,
// clip and screen agree: on a 32×32 target the corner at screen (8, 8) sits at camera (−0.5, 0.5).
constexpr double kCornerX = -0.5, kCornerY = 0.5, kCornerZ = 0.5;

struct Rgb {
    double r, g, b;
};

struct LightCase {
    const char* name;
    D3DLIGHT8 light;
    D3DCOLOR ambient;  // D3DRS_AMBIENT
    Rgb expected;      // worked by hand below from Ce + Ca·(Ga + Σ Att·Spot·La) + Cd·Σ
                       // Ld·(N·L)·Att·Spot
};

D3DLIGHT8 Light(D3DLIGHTTYPE type, D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient, D3DVECTOR position,
                D3DVECTOR direction, float range, float a0, float a1, float a2) {
    D3DLIGHT8 l = {};
    l.Type = type;
    l.Diffuse = diffuse;
    l.Ambient = ambient;
    l.Position = position;
    l.Direction = direction;
    l.Range = range;
    l.Attenuation0 = a0;
    l.Attenuation1 = a1;
    l.Attenuation2 = a2;
    return l;
}

D3DLIGHT8 Spot(double alpha, float falloff) {
    // Two units in front of the corner, pointing alpha radians off the line to it; Theta 0.4 and
    // Phi 1.0 are the full cone angles, so the cone edges lie at 0.2 and 0.5 radians.
    D3DLIGHT8 l = Light(D3DLIGHT_SPOT, {0.2f, 0.9f, 0.4f, 1}, {0.1f, 0.1f, 0.1f, 1},
                        {float(kCornerX), float(kCornerY), float(kCornerZ - 2)},
                        {float(std::sin(alpha)), 0, float(std::cos(alpha))}, 10, 1, 0.25f, 0);
    l.Theta = 0.4f;
    l.Phi = 1.0f;
    l.Falloff = falloff;
    return l;
}

std::vector<LightCase> Cases() {
    const double g = 0x20 / 255.0;  // global ambient 0x00202020
    // Material: diffuse (0.8, 0.6, 1.0), ambient (0.5, 1.0, 0.25), emissive (0.05, 0, 0).
    const Rgb cd{0.8, 0.6, 1.0}, ca{0.5, 1.0, 0.25}, ce{0.05, 0, 0};
    const auto colour = [&](Rgb ga, Rgb la, Rgb ld, double factor, double nDotL) {
        return Rgb{ce.r + ca.r * (ga.r + factor * la.r) + cd.r * ld.r * nDotL * factor,
                   ce.g + ca.g * (ga.g + factor * la.g) + cd.g * ld.g * nDotL * factor,
                   ce.b + ca.b * (ga.b + factor * la.b) + cd.b * ld.b * nDotL * factor};
    };
    const Rgb none{0, 0, 0}, ga{g, g, g};
    const Rgb spotDiffuse{0.2f, 0.9f, 0.4f}, spotAmbient{0.1f, 0.1f, 0.1f};
    const double spotAtt = 1 / (1 + 0.25 * 2);  // d = 2
    // Between the cones at alpha 0.35: ((cos 0.35 − cos 0.5) / (cos 0.2 − cos 0.5))², and the light
    // meets the quad head-on (N·L = 1) since it still stands straight in front of the corner.
    const double between =
        std::pow((std::cos(0.35) - std::cos(0.5)) / (std::cos(0.2) - std::cos(0.5)), 2);
    return {
        {"ambient only",
         Light(D3DLIGHT_DIRECTIONAL, {0, 0, 0, 0}, {0, 0, 0, 0}, {}, {0, 0, 1}, 0, 0, 0, 0),
         0x00202020, colour(ga, none, none, 0, 0)},
        // Shining along +z onto a face whose normal is −z: N·L = 1.
        {"directional head-on",
         Light(D3DLIGHT_DIRECTIONAL, {0.5f, 0.25f, 0.75f, 1}, {0, 0, 0, 0}, {}, {0, 0, 1}, 0, 0, 0,
               0),
         0x00202020, colour(ga, none, {0.5f, 0.25f, 0.75f}, 1, 1)},
        // At 60° to the normal: N·L = cos 60° = 0.5; the direction's length does not matter.
        {"directional slanted",
         Light(D3DLIGHT_DIRECTIONAL, {1, 1, 1, 1}, {0, 0, 0, 0}, {},
               {0, float(-std::sqrt(3.0) * 4), 4}, 0, 0, 0, 0),
         0, colour(none, none, {1, 1, 1}, 1, 0.5)},
        // Two units straight in front: Att = 1/(1 + 0.5·2 + 0.1·4) = 1/2.4, N·L = 1.
        {"point inside its range",
         Light(D3DLIGHT_POINT, {0.3f, 0.6f, 0.9f, 1}, {0.2f, 0.2f, 0.2f, 1},
               {float(kCornerX), float(kCornerY), float(kCornerZ - 2)}, {}, 10, 1, 0.5f, 0.1f),
         0x00202020, colour(ga, {0.2f, 0.2f, 0.2f}, {0.3f, 0.6f, 0.9f}, 1 / 2.4, 1)},
        // Offset (2, 0, −2) from the corner: d = 2√2, N·L = 2/d = 1/√2, Att = 1/(0.5·d).
        {"point off to the side",
         Light(D3DLIGHT_POINT, {1, 1, 1, 1}, {0, 0, 0, 0},
               {float(kCornerX + 2), float(kCornerY), float(kCornerZ - 2)}, {}, 10, 0, 0.5f, 0),
         0, colour(none, none, {1, 1, 1}, 1 / (0.5 * 2 * std::sqrt(2.0)), 1 / std::sqrt(2.0))},
        // Range 1.9 < d = 2: nothing at all, its ambient part included.
        {"point beyond its range",
         Light(D3DLIGHT_POINT, {1, 1, 1, 1}, {1, 1, 1, 1},
               {float(kCornerX), float(kCornerY), float(kCornerZ - 2)}, {}, 1.9f, 1, 0, 0),
         0x00202020, colour(ga, none, none, 0, 0)},
        {"spot inside the inner cone", Spot(0.1, 2), 0x00202020,
         colour(ga, spotAmbient, spotDiffuse, spotAtt, 1)},
        {"spot between the cones", Spot(0.35, 2), 0x00202020,
         colour(ga, spotAmbient, spotDiffuse, spotAtt * between, 1)},
        {"spot outside the outer cone", Spot(0.6, 2), 0x00202020, colour(ga, none, none, 0, 0)},
        // Falloff 0: full strength right up to the outer edge.
        {"spot between the cones, falloff 0", Spot(0.35, 0), 0x00202020,
         colour(ga, spotAmbient, spotDiffuse, spotAtt, 1)},
    };
}

TEST_P(VertexLighting, FaceOnQuadCornerMatchesTheLightingFormulas) {
    for (const LightCase& c : Cases()) {
        TestDevice d;
        ASSERT_EQ(d.device->SetRenderState(D3DRS_AMBIENT, c.ambient), D3D_OK);
        D3DMATERIAL8 material = {};
        material.Diffuse = {0.8f, 0.6f, 1.0f, 1};
        material.Ambient = {0.5f, 1.0f, 0.25f, 1};
        material.Emissive = {0.05f, 0, 0, 1};
        ASSERT_EQ(d.device->SetMaterial(&material), D3D_OK);
        ASSERT_EQ(d.device->SetLight(0, &c.light), D3D_OK) << c.name;
        ASSERT_EQ(d.device->LightEnable(0, 1), D3D_OK);
        const auto v = [&](float xs, float ys) {
            return NormalVertex{d.ClipX(xs), d.ClipY(ys), float(kCornerZ), 0, 0, -1};
        };
        // Clockwise on screen, so the default culling keeps it; (8, 8) starts both triangles.
        d.Bind(
            std::vector<NormalVertex>{v(8, 8), v(24, 8), v(24, 24), v(8, 8), v(24, 24), v(8, 24)},
            kNormalFvf);
        d.ClearAll();
        d.Draw(D3DPT_TRIANGLELIST, 2);
        EXPECT_EQ(d.Pixel(8, 8), Rgb565(c.expected.r, c.expected.g, c.expected.b)) << c.name;
    }
}

TEST_P(VertexLighting, UnlitVerticesKeepTheirColourAndLitOnesWithoutNormalGetAmbient) {
    TestDevice d;
    d.Bind(
        std::vector<ColouredVertex>{
            {-1, 1, 0.5f, 0xFF4080C0}, {3, 1, 0.5f, 0xFF4080C0}, {-1, -3, 0.5f, 0xFF4080C0}},
        kColouredFvf);
    ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLELIST, 1);
    EXPECT_EQ(d.Pixel(5, 5), Rgb565(0x40 / 255.0, 0x80 / 255.0, 0xC0 / 255.0));
    // Lit: no normal means N·L = 0; the vertex colour is the diffuse source (COLOR1) but the
    // ambient source is the material: Ca·Ga = (1, 0.5, 0) · 0x40/255.
    ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 1), D3D_OK);
    ASSERT_EQ(d.device->SetRenderState(D3DRS_AMBIENT, 0x00404040), D3D_OK);
    D3DMATERIAL8 material = {};
    material.Ambient = {1, 0.5f, 0, 1};
    ASSERT_EQ(d.device->SetMaterial(&material), D3D_OK);
    ASSERT_EQ(d.device->LightEnable(0, 1), D3D_OK);  // the default light, directional along +z
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLELIST, 1);
    const double ga = 0x40 / 255.0;
    EXPECT_EQ(d.Pixel(5, 5), Rgb565(ga, 0.5 * ga, 0));
}

TEST_P(VertexLighting, NormalsAreRenormalisedOnlyWhenAsked) {
    // A world scale of 0.5 makes the inverse transpose lengthen the normal to 2, so the head-on
    // directional light gives N·L = 2 and twice the diffuse colour unless NORMALIZENORMALS is set.
    for (const bool normalize : {false, true}) {
        TestDevice d;
        D3DMATRIX world = Identity();
        world.m[0][0] = world.m[1][1] = world.m[2][2] = 0.5f;
        ASSERT_EQ(d.device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
        ASSERT_EQ(d.device->SetRenderState(D3DRS_NORMALIZENORMALS, normalize), D3D_OK);
        D3DMATERIAL8 material = {};
        material.Diffuse = {0.4f, 0.4f, 0.4f, 1};
        ASSERT_EQ(d.device->SetMaterial(&material), D3D_OK);
        ASSERT_EQ(d.device->LightEnable(0, 1), D3D_OK);
        d.Bind(
            std::vector<NormalVertex>{
                {-2, 2, 1, 0, 0, -1}, {6, 2, 1, 0, 0, -1}, {-2, -6, 1, 0, 0, -1}},
            kNormalFvf);
        d.ClearAll();
        d.Draw(D3DPT_TRIANGLELIST, 1);
        const double c = normalize ? 0.4 : 0.8;
        EXPECT_EQ(d.Pixel(10, 10), Rgb565(c, c, c)) << (normalize ? "normalised" : "as given");
    }
}

}  // namespace
}  // namespace device_tests
