// Rasterising rules through a real device: coverage by the top-left rule, shared edges, culling by
// winding, clipping of triangles that reach behind the eye, the depth test and the colour write, on
// every processor target of the span loop.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "tests/platform/raster/device_harness.h"

namespace device_tests {
namespace {

class Rasterizer : public OnEveryTarget {};
INSTANTIATE_TEST_SUITE_P(EveryTarget, Rasterizer, ::testing::ValuesIn(raster::SpanLoopTargets()),
                         TargetName);

constexpr D3DCOLOR kRed = 0xFFFF0000;
constexpr D3DCOLOR kGreen = 0xFF00FF00;
constexpr WORD kRed565 = 0xF800;
constexpr WORD kGreen565 = 0x07E0;

// A square with corners on the pixel centres (2, 2) and (10, 10), split along its diagonal into a
// red and a green triangle.
TEST_P(Rasterizer, SquareSplitInTwoCoversExactlyItsPixelsByTheTopLeftRule) {
    TestDevice d;
    d.Flat2D();
    const auto v = [&](float xs, float ys, D3DCOLOR c) {
        return ColouredVertex{d.ClipX(xs), d.ClipY(ys), 0.5f, c};
    };
    d.Bind(std::vector<ColouredVertex>{v(2, 2, kRed), v(10, 2, kRed), v(10, 10, kRed),
                                       v(2, 2, kGreen), v(10, 10, kGreen), v(2, 10, kGreen)},
           kColouredFvf);
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLELIST, 2);
    // Centres on the top edge (y = 2) and the left edge (x = 2) are in, those on the right (x = 10)
    // and bottom (y = 10) edges out. The diagonal is the red triangle's left edge and the green
    // one's right edge, so it is red.
    for (int y = 0; y < d.Height(); ++y) {
        for (int x = 0; x < d.Width(); ++x) {
            WORD expected = 0;
            if (y >= 2 && x < 10 && y <= x) expected = kRed565;
            if (x >= 2 && y < 10 && y > x) expected = kGreen565;
            ASSERT_EQ(d.Pixel(x, y), expected) << "pixel " << x << "," << y;
        }
    }
}

// Whether the point lies in the star-shaped fan round (cx, cy) at least margin pixels inside its
// rim. A point on a spoke between two slices counts: only the rim is the fan's boundary.
bool InsideFan(double px, double py, double cx, double cy,
               const std::vector<std::array<double, 2>>& rim, double margin) {
    const auto cross = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx; };
    for (std::size_t i = 0; i < rim.size(); ++i) {
        const auto& a = rim[i];
        const auto& b = rim[(i + 1) % rim.size()];
        if (cross(a[0] - cx, a[1] - cy, px - cx, py - cy) < 0) continue;
        if (cross(px - cx, py - cy, b[0] - cx, b[1] - cy) < 0) continue;
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        return cross(ex, ey, px - a[0], py - a[1]) / std::hypot(ex, ey) >= margin;
    }
    return false;
}

TEST_P(Rasterizer, FanOfThinTrianglesRoundAPointLeavesNoHoleAndNoOverlap) {
    TestDevice d(48, 48);
    d.Flat2D();
    constexpr int kSlices = 61;
    const double cx = 23.37, cy = 24.81;  // off the pixel grid on purpose
    std::vector<std::array<double, 2>> rim;
    for (int i = 0; i < kSlices; ++i) {
        // Uneven angles and radii so that edges meet pixel centres at many sub-pixel offsets.
        const double angle = 2 * M_PI * (i + 0.3 * std::sin(i * 1.7)) / kSlices;
        const double radius = 17 + 3 * std::cos(i * 2.3);
        rim.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    std::vector<int> coverage(std::size_t(d.Width()) * d.Height(), 0);
    for (int i = 0; i < kSlices; ++i) {
        const auto& a = rim[i];
        const auto& b = rim[(i + 1) % kSlices];
        d.Bind(
            std::vector<ColouredVertex>{{d.ClipX(float(cx)), d.ClipY(float(cy)), 0.5f, kRed},
                                        {d.ClipX(float(a[0])), d.ClipY(float(a[1])), 0.5f, kRed},
                                        {d.ClipX(float(b[0])), d.ClipY(float(b[1])), 0.5f, kRed}},
            kColouredFvf);
        d.ClearAll();
        d.Draw(D3DPT_TRIANGLELIST, 1);
        for (int y = 0; y < d.Height(); ++y) {
            for (int x = 0; x < d.Width(); ++x) coverage[y * d.Width() + x] += d.Pixel(x, y) != 0;
        }
    }
    int inside = 0;
    for (int y = 0; y < d.Height(); ++y) {
        for (int x = 0; x < d.Width(); ++x) {
            const int n = coverage[y * d.Width() + x];
            ASSERT_LE(n, 1) << "pixel " << x << "," << y << " drawn twice";
            if (InsideFan(x, y, cx, cy, rim, 0.01)) {
                ++inside;
                ASSERT_EQ(n, 1) << "hole at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(inside, 800);
}

TEST_P(Rasterizer, CullingFollowsScreenWinding) {
    struct Case {
        DWORD cull;
        bool clockwise;
        bool drawn;
    };
    const Case cases[] = {
        {D3DCULL_CCW, true, true}, {D3DCULL_CCW, false, false}, {D3DCULL_CW, true, false},
        {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true},  {D3DCULL_NONE, false, true},
    };
    for (const Case& c : cases) {
        TestDevice d;
        ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
        ASSERT_EQ(d.device->SetRenderState(D3DRS_CULLMODE, c.cull), D3D_OK);
        // (4, 4) → (20, 4) → (4, 20) runs clockwise on screen (y grows downwards).
        const ColouredVertex a{d.ClipX(4), d.ClipY(4), 0.5f, kRed};
        const ColouredVertex b{d.ClipX(20), d.ClipY(4), 0.5f, kRed};
        const ColouredVertex e{d.ClipX(4), d.ClipY(20), 0.5f, kRed};
        d.Bind(c.clockwise ? std::vector<ColouredVertex>{a, b, e}
                           : std::vector<ColouredVertex>{a, e, b},
               kColouredFvf);
        d.ClearAll();
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(6, 6), c.drawn ? kRed565 : 0)
            << "cull " << c.cull << (c.clockwise ? " clockwise" : " counter-clockwise");
    }
}

TEST_P(Rasterizer, NearerOfTwoOverlappingFacesWinsInEitherOrder) {
    for (const bool nearFirst : {true, false}) {
        TestDevice d;
        d.Flat2D();
        const auto quad = [&](float x0, float y0, float x1, float y1, float z, D3DCOLOR c) {
            return std::vector<ColouredVertex>{
                {d.ClipX(x0), d.ClipY(y0), z, c}, {d.ClipX(x1), d.ClipY(y0), z, c},
                {d.ClipX(x1), d.ClipY(y1), z, c}, {d.ClipX(x0), d.ClipY(y0), z, c},
                {d.ClipX(x1), d.ClipY(y1), z, c}, {d.ClipX(x0), d.ClipY(y1), z, c}};
        };
        std::vector<ColouredVertex> nearQuad = quad(4, 4, 20, 20, 0.25f, kRed);
        std::vector<ColouredVertex> farQuad = quad(10, 10, 28, 28, 0.75f, kGreen);
        std::vector<ColouredVertex> both = nearFirst ? nearQuad : farQuad;
        const auto& second = nearFirst ? farQuad : nearQuad;
        both.insert(both.end(), second.begin(), second.end());
        d.Bind(both, kColouredFvf);
        d.ClearAll();
        d.Draw(D3DPT_TRIANGLELIST, 4);
        EXPECT_EQ(d.Pixel(15, 15), kRed565) << (nearFirst ? "near first" : "far first");
        EXPECT_EQ(d.Pixel(5, 5), kRed565);
        EXPECT_EQ(d.Pixel(25, 25), kGreen565);
        // D16 stores floor(z·65535 + 0.5): 0.25 → 16384, 0.75 → 49151.
        EXPECT_EQ(d.Depth(15, 15), 16384);
        EXPECT_EQ(d.Depth(25, 25), 49151);
        EXPECT_EQ(d.Depth(1, 1), 65535);
    }
}

TEST_P(Rasterizer, DepthFunctionComparesStoredIntegers) {
    struct Case {
        DWORD func;
        bool passes;  // incoming 0.5 against a stored 0.5
    };
    const Case cases[] = {{D3DCMP_NEVER, false},       {D3DCMP_LESS, false},
                          {D3DCMP_EQUAL, true},        {D3DCMP_LESSEQUAL, true},
                          {D3DCMP_GREATER, false},     {D3DCMP_NOTEQUAL, false},
                          {D3DCMP_GREATEREQUAL, true}, {D3DCMP_ALWAYS, true}};
    for (const Case& c : cases) {
        TestDevice d;
        d.Flat2D();
        ASSERT_EQ(d.device->SetRenderState(D3DRS_ZFUNC, c.func), D3D_OK);
        d.Bind(
            std::vector<ColouredVertex>{
                {-1, 1, 0.5f, kRed}, {3, 1, 0.5f, kRed}, {-1, -3, 0.5f, kRed}},
            kColouredFvf);
        d.ClearAll(0, 0.5f);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(16, 16), c.passes ? kRed565 : 0) << "ZFUNC " << c.func;
    }
}

TEST_P(Rasterizer, DepthEnableAndWriteEnableAreHonoured) {
    struct Case {
        DWORD zEnable, zWrite;
        WORD colour;  // a triangle at z 0.75 over a cleared depth of 0.5
        WORD depth;
    };
    const Case cases[] = {
        {D3DZB_TRUE, 1, 0, 32768},         // fails the test, nothing written
        {D3DZB_FALSE, 1, kRed565, 32768},  // no test, and no depth written either
    };
    for (const Case& c : cases) {
        TestDevice d;
        d.Flat2D();
        ASSERT_EQ(d.device->SetRenderState(D3DRS_ZENABLE, c.zEnable), D3D_OK);
        ASSERT_EQ(d.device->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite), D3D_OK);
        d.Bind(
            std::vector<ColouredVertex>{
                {-1, 1, 0.75f, kRed}, {3, 1, 0.75f, kRed}, {-1, -3, 0.75f, kRed}},
            kColouredFvf);
        d.ClearAll(0, 0.5f);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        EXPECT_EQ(d.Pixel(16, 16), c.colour);
        EXPECT_EQ(d.Depth(16, 16), c.depth);
    }
    // Passing with writes off leaves the stored depth alone.
    TestDevice d;
    d.Flat2D();
    ASSERT_EQ(d.device->SetRenderState(D3DRS_ZWRITEENABLE, 0), D3D_OK);
    d.Bind(
        std::vector<ColouredVertex>{
            {-1, 1, 0.25f, kRed}, {3, 1, 0.25f, kRed}, {-1, -3, 0.25f, kRed}},
        kColouredFvf);
    d.ClearAll(0, 0.5f);
    d.Draw(D3DPT_TRIANGLELIST, 1);
    EXPECT_EQ(d.Pixel(16, 16), kRed565);
    EXPECT_EQ(d.Depth(16, 16), 32768);
}

TEST_P(Rasterizer, FlatShadingUsesTheFirstVertexAndGouraudBlends) {
    TestDevice d;
    d.Flat2D();
    d.Bind(std::vector<ColouredVertex>{{d.ClipX(2), d.ClipY(2), 0.5f, 0xFF0000FF},
                                       {d.ClipX(30), d.ClipY(2), 0.5f, kRed},
                                       {d.ClipX(2), d.ClipY(30), 0.5f, kGreen}},
           kColouredFvf);
    ASSERT_EQ(d.device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT), D3D_OK);
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLELIST, 1);
    EXPECT_EQ(d.Pixel(3, 3), 0x001F);
    EXPECT_EQ(d.Pixel(20, 5), 0x001F);
    ASSERT_EQ(d.device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD), D3D_OK);
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLELIST, 1);
    // At (9, 16): barycentric weights 0.25 (blue corner), 0.25 (red), 0.5 (green) from
    // x = 2 + 28·wr, y = 2 + 28·wg.
    EXPECT_EQ(d.Pixel(2, 2), 0x001F);
    EXPECT_EQ(d.Pixel(9, 16), Rgb565(0.25, 0.5, 0.25));
}

// Whether the ray through screen point (sx, sy) hits the triangle at a depth in [zn, zf].
bool RayHits(double sx, double sy, int width, int height, const std::array<D3DVECTOR, 3>& t,
             double zn, double zf) {
    const double dx = 2 * sx / width - 1, dy = 1 - 2 * sy / height;  // direction (dx, dy, 1)
    const double e1[3] = {t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z};
    const double e2[3] = {t[2].x - t[0].x, t[2].y - t[0].y, t[2].z - t[0].z};
    const double dir[3] = {dx, dy, 1};
    const double p[3] = {dir[1] * e2[2] - dir[2] * e2[1], dir[2] * e2[0] - dir[0] * e2[2],
                         dir[0] * e2[1] - dir[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12) return false;
    const double s[3] = {-t[0].x, -t[0].y, -t[0].z};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                         s[0] * e1[1] - s[1] * e1[0]};
    const double v = (dir[0] * q[0] + dir[1] * q[1] + dir[2] * q[2]) / det;
    const double z =
        (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;  // distance along dir = depth
    return u >= 0 && v >= 0 && u + v <= 1 && z >= zn && z <= zf;
}

TEST_P(Rasterizer, TrianglesReachingBehindTheEyeOrThroughTheNearPlaneClipCorrectly) {
    struct Case {
        const char* name;
        std::array<D3DVECTOR, 3> triangle;  // camera space
    };
    const Case cases[] = {
        {"a floor corner behind the eye", {{{0, -1, -5}, {4, -1, 10}, {-4, -1, 10}}}},
        {"a corner in front of the near plane",
         {{{-0.5f, -0.5f, 0.5f}, {3, -0.5f, 5}, {-0.5f, 3, 5}}}},
        {"far off screen on every side", {{{-400, -300, 5}, {400, -300, 5}, {0, 900, 5}}}},
        {"two corners behind the eye", {{{-2, 1, -3}, {2, 1, -3}, {0.5f, -1, 6}}}},
    };
    constexpr float kNear = 1, kFar = 100;
    for (const Case& c : cases) {
        TestDevice d(40, 40);
        ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
        ASSERT_EQ(d.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        const D3DMATRIX projection = Perspective(kNear, kFar);
        ASSERT_EQ(d.device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
        std::vector<ColouredVertex> vertices;
        for (const D3DVECTOR& p : c.triangle) vertices.push_back({p.x, p.y, p.z, kRed});
        d.Bind(vertices, kColouredFvf);
        d.ClearAll();
        d.Draw(D3DPT_TRIANGLELIST, 1);
        int covered = 0;
        for (int y = 0; y < d.Height(); ++y) {
            for (int x = 0; x < d.Width(); ++x) {
                // Pixels whose neighbourhood straddles an edge are left out; every other one must
                // match the ray cast exactly.
                int hits = 0;
                for (const auto& o : {std::array<double, 2>{0, 0},
                                      {-0.05, -0.05},
                                      {0.05, -0.05},
                                      {-0.05, 0.05},
                                      {0.05, 0.05}}) {
                    hits +=
                        RayHits(x + o[0], y + o[1], d.Width(), d.Height(), c.triangle, kNear, kFar);
                }
                if (hits != 0 && hits != 5) continue;
                const bool drawn = d.Pixel(x, y) == kRed565;
                ASSERT_EQ(drawn, hits == 5) << c.name << ": pixel " << x << "," << y;
                covered += drawn;
            }
        }
        EXPECT_GT(covered, 50) << c.name;
    }
}

TEST_P(Rasterizer, TexturePointSamplingWrapsAndModulates) {
    TestDevice d;
    d.Flat2D();
    Ref<Direct3DTexture8> texture;
    ASSERT_EQ(d.device->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    auto* texels = static_cast<WORD*>(locked.pBits);
    for (int i = 0; i < 16; ++i)
        texels[i] = static_cast<WORD>(((i * 2) << 11) | ((i * 4) << 5) | 31);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    Ref<Direct3DBaseTexture8> base;
    ASSERT_EQ(QueryBaseTexture(texture, &base), D3D_OK);
    ASSERT_EQ(d.device->SetTexture(0, base), D3D_OK);
    // The screen from column 0 to column 32 spans u from −1 to 1.5 (w = 1, so affine); v likewise.
    const D3DCOLOR grey = 0xFF808080;  // 128/255 in every channel
    const auto v = [&](float xs, float ys, float u, float t) {
        return TexturedVertex{d.ClipX(xs), d.ClipY(ys), 0.5f, grey, u, t};
    };
    d.Bind(std::vector<TexturedVertex>{v(0, 0, -1, -1), v(32, 0, 1.5f, -1), v(32, 32, 1.5f, 1.5f),
                                       v(0, 0, -1, -1), v(32, 32, 1.5f, 1.5f), v(0, 32, -1, 1.5f)},
           kTexturedFvf);
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLELIST, 2);
    const double c = 128.0 / 255.0;
    for (int y = 0; y < 32; y += 3) {
        for (int x = 0; x < 32; x += 3) {
            const double u = -1 + 2.5 * x / 32, t = -1 + 2.5 * y / 32;
            // index = floor(u·4) taken modulo 4.
            const int col = ((int(std::floor(u * 4)) % 4) + 4) % 4;
            const int row = ((int(std::floor(t * 4)) % 4) + 4) % 4;
            const int i = row * 4 + col;
            // MODULATE: texel/31 (or /63) times the diffuse colour, rounded back.
            const WORD expected = Rgb565(i * 2 / 31.0 * c, i * 4 / 63.0 * c, c);
            ASSERT_EQ(d.Pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST_P(Rasterizer, NoTextureBoundSamplesWhite) {
    TestDevice d;
    d.Flat2D();
    d.Bind(std::vector<TexturedVertex>{{-1, 1, 0.5f, 0xFF336699, 0, 0},
                                       {3, 1, 0.5f, 0xFF336699, 0, 0},
                                       {-1, -3, 0.5f, 0xFF336699, 0, 0}},
           kTexturedFvf);
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLELIST, 1);
    EXPECT_EQ(d.Pixel(10, 10), Rgb565(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0));
}

TEST_P(Rasterizer, StripsAndFansKeepTheirWinding) {
    // A 2×1 strip and a 4-triangle fan drawn with the default culling (counter-clockwise dropped):
    // every triangle of both runs clockwise on screen when taken in the primitive's own order.
    TestDevice d;
    ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    const auto v = [&](float xs, float ys) {
        return ColouredVertex{d.ClipX(xs), d.ClipY(ys), 0.5f, kRed};
    };
    d.Bind(std::vector<ColouredVertex>{v(2, 2), v(30, 2), v(2, 14), v(30, 14)}, kColouredFvf);
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLESTRIP, 2);
    EXPECT_EQ(d.Pixel(5, 10), kRed565);
    EXPECT_EQ(d.Pixel(27, 10), kRed565);
    d.Bind(
        std::vector<ColouredVertex>{v(16, 24), v(6, 18), v(26, 18), v(26, 30), v(6, 30), v(6, 18)},
        kColouredFvf);
    d.Draw(D3DPT_TRIANGLEFAN, 4);
    for (const auto& p : {std::array<int, 2>{16, 19}, {25, 24}, {16, 29}, {7, 24}}) {
        EXPECT_EQ(d.Pixel(p[0], p[1]), kRed565) << p[0] << "," << p[1];
    }
}

}  // namespace
}  // namespace device_tests

namespace device_tests {
namespace {

// Draws longer than the pipeline's batch of vertices keep every triangle and its winding across the
// batch boundaries (default culling drops any triangle whose corners come out in the wrong order).
TEST_P(Rasterizer, LongListsStripsAndFansDrawWhole) {
    constexpr int kColumns = 1500;  // 3000 triangles
    TestDevice d;
    ASSERT_EQ(d.device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    const auto v = [&](double xs, double ys) {
        return ColouredVertex{d.ClipX(float(xs)), d.ClipY(float(ys)), 0.5f, kRed};
    };
    const auto x = [](int k) { return 2.0 + 28.0 * k / kColumns; };
    std::vector<ColouredVertex> strip, list;
    for (int k = 0; k <= kColumns; ++k) {
        strip.push_back(v(x(k), 20));  // bottom first, so (bottom, top, next bottom) runs clockwise
        strip.push_back(v(x(k), 4));
    }
    for (int k = 0; k < kColumns; ++k) {
        list.insert(list.end(), {v(x(k), 20), v(x(k), 4), v(x(k + 1), 4), v(x(k), 20),
                                 v(x(k + 1), 4), v(x(k + 1), 20)});
    }
    for (const auto& [vertices, type] :
         {std::pair{strip, D3DPT_TRIANGLESTRIP}, std::pair{list, D3DPT_TRIANGLELIST}}) {
        d.Bind(vertices, kColouredFvf);
        d.ClearAll();
        d.Draw(type, 2 * kColumns);
        for (int py = 0; py < 32; ++py) {
            for (int px = 0; px < 32; ++px) {
                const bool inside = px >= 2 && px < 30 && py >= 4 && py < 20;
                ASSERT_EQ(d.Pixel(px, py), inside ? kRed565 : 0) << type << ": " << px << "," << py;
            }
        }
    }
    constexpr int kSlices = 2500;
    std::vector<ColouredVertex> fan = {v(16, 16)};
    for (int i = 0; i <= kSlices; ++i) {
        const double angle = 2 * M_PI * i / kSlices;
        fan.push_back(v(16 + 12 * std::cos(angle), 16 + 12 * std::sin(angle)));
    }
    d.Bind(fan, kColouredFvf);
    d.ClearAll();
    d.Draw(D3DPT_TRIANGLEFAN, kSlices);
    for (int py = 0; py < 32; ++py) {
        for (int px = 0; px < 32; ++px) {
            const double r = std::hypot(px - 16.0, py - 16.0);
            if (r < 11.9 || r > 12.1) {
                ASSERT_EQ(d.Pixel(px, py), r < 12 ? kRed565 : 0) << px << "," << py;
            }
        }
    }
}

}  // namespace
}  // namespace device_tests
