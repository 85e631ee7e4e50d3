// What Present says changed: for sequences of frames, each presented frame must equal the same
// frame drawn alone on a fresh device, and every pixel in which it differs from the frame presented
// before it must lie inside one of the rectangles Present handed the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/platform/raster/device_harness.h"

namespace device_tests {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

ColouredVertex At(const TestDevice& d, float x, float y, float z, D3DCOLOR colour) {
    return {d.ClipX(x), d.ClipY(y), z, colour};
}

void SetViewport(TestDevice& d, DWORD x, DWORD y, DWORD width, DWORD height) {
    const D3DVIEWPORT8 viewport = {x, y, width, height, 0.0f, 1.0f};
    ASSERT_EQ(d.device->SetViewport(&viewport), D3D_OK);
}

// A square turned by `degrees` about (28, 22), pierced by a triangle nearer the camera along one
// edge: what a turning model leaves, shaded and depth-tested.
void DrawShape(TestDevice& d, float degrees) {
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    const auto corner = [&](float x, float y, float z, D3DCOLOR colour) {
        return At(d, 28 + x * c - y * s, 22 + x * s + y * c, z, colour);
    };
    d.Bind(std::vector<ColouredVertex>{corner(-12, -12, 0.5f, 0xFFFF0000),
                                       corner(12, -12, 0.5f, 0xFF00FF00),
                                       corner(-12, 12, 0.5f, 0xFF0000FF),
                                       corner(12, -12, 0.5f, 0xFF00FF00),
                                       corner(12, 12, 0.5f, 0xFFFFFFFF),
                                       corner(-12, 12, 0.5f, 0xFF0000FF),
                                       corner(4, -18, 0.25f, 0xFFFFFF00),
                                       corner(20, 0, 0.75f, 0xFF00FFFF),
                                       corner(4, 18, 0.25f, 0xFFFF00FF)},
           kColouredFvf);
    d.Draw(D3DPT_TRIANGLELIST, 3);
}

// Text-style writes straight into the back buffer, as the font draws: a pattern in rect chosen by
// seed, inside a scene.
void DrawText(TestDevice& d, const RECT& rect, int seed) {
    ASSERT_EQ(d.device->BeginScene(), D3D_OK);
    SceneTarget scene;
    ASSERT_EQ(d.device->GetSceneTarget(rect, &scene), D3D_OK);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        for (LONG x = rect.left; x < rect.right; ++x) {
            if ((x * 7 + y * 3 + seed) % 5 < 2) scene.pixels[y * scene.pitch + x] = 0xFE60;
        }
    }
    ASSERT_EQ(d.device->EndScene(), D3D_OK);
}

using Frame = std::function<void(TestDevice&)>;

// Each frame sets the state it draws with, so that it can be drawn alone on a fresh device.
Frame Blank() {
    return [](TestDevice& d) { d.ClearAll(); };
}
Frame ClearTo(D3DCOLOR colour) {
    return [colour](TestDevice& d) { d.ClearAll(colour); };
}
Frame Shape(float degrees) {
    return [degrees](TestDevice& d) {
        d.Flat2D();
        d.ClearAll();
        DrawShape(d, degrees);
    };
}
Frame ShapeWithText(float degrees, int seed) {
    return [degrees, seed](TestDevice& d) {
        d.Flat2D();
        d.ClearAll();
        DrawShape(d, degrees);
        DrawText(d, RECT{0, 0, 30, 8}, seed);
        DrawText(d, RECT{20, 18, 40, 26}, seed + 1);
    };
}
// The shape within a viewport of part of the target, cleared to grey, then the viewport put back.
Frame ShapeInViewport(float degrees) {
    return [degrees](TestDevice& d) {
        d.Flat2D();
        d.ClearAll();
        SetViewport(d, 10, 6, 36, 30);
        d.ClearAll(0x00808080);
        DrawShape(d, degrees);
        SetViewport(d, 0, 0, kWidth, kHeight);
    };
}
// A triangle reaching past every edge of a viewport inside the target, so that the clipper cuts it.
Frame ClippedTriangle(float shift) {
    return [shift](TestDevice& d) {
        d.Flat2D();
        d.ClearAll();
        SetViewport(d, 8, 4, 40, 36);
        d.Bind(std::vector<ColouredVertex>{{-1.6f + shift, 1.4f, 0.5f, 0xFFFF8000},
                                           {2.2f, 0.2f + shift, 0.5f, 0xFF0080FF},
                                           {-0.4f, -1.9f, 0.5f, 0xFF80FF00}},
               kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 1);
        SetViewport(d, 0, 0, kWidth, kHeight);
    };
}
// The shape with rectangles cleared over it in another colour and depth.
Frame ShapeUnderClearedRects(float degrees) {
    return [degrees](TestDevice& d) {
        d.Flat2D();
        d.ClearAll();
        DrawShape(d, degrees);
        const D3DRECT rects[] = {{2, 30, 20, 40}, {30, 10, 70, 14}};
        ASSERT_EQ(d.device->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FF8000, 0.3f,
                                  0),
                  D3D_OK);
    };
}

std::vector<WORD> Copy(std::span<const WORD> frame) {
    return {frame.begin(), frame.end()};
}

std::vector<WORD> DrawnAlone(const Frame& frame, D3DSWAPEFFECT swap) {
    TestDevice fresh(kWidth, kHeight, true, swap);
    frame(fresh);
    const WORD* colour = fresh.software->Buffers().Colour();
    return {colour, colour + kWidth * kHeight};
}

bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The rectangles lie in the frame, apart from one another, and are few.
void ExpectWellFormed(std::span<const RECT> rects, const std::string& where) {
    EXPECT_LE(rects.size(), 4u) << where;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const RECT& r = rects[i];
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
                    r.right <= kWidth && r.bottom <= kHeight)
            << where << ": rect " << i;
        for (std::size_t j = 0; j < i; ++j) {
            const RECT& o = rects[j];
            EXPECT_TRUE(r.right <= o.left || o.right <= r.left || r.bottom <= o.top ||
                        o.bottom <= r.top)
                << where << ": rects " << j << " and " << i << " overlap";
        }
    }
}

TEST(PresentChanges, EveryChangedPixelLiesInAReportedRectangle) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"nothing drawn", {Blank(), Blank(), Blank()}},
        {"the shape turning", {Shape(0), Shape(15), Shape(30), Shape(45)}},
        {"the shape, then a clear of another colour",
         {Shape(0), Shape(15), ClearTo(0x000000FF), Shape(30), Blank()}},
        {"a whole clear of another colour", {Blank(), ClearTo(0x00FF0000), ClearTo(0x00FF0000),
                                             ClearTo(0x0000FF00), Blank()}},
        {"a viewport smaller than the target",
         {ShapeInViewport(0), ShapeInViewport(20), Shape(20), ShapeInViewport(20)}},
        {"a triangle clipped at the viewport's edge",
         {ClippedTriangle(0), ClippedTriangle(0.3f), Blank(), ClippedTriangle(0.3f)}},
        {"text drawn over the shape",
         {ShapeWithText(0, 0), ShapeWithText(0, 0), ShapeWithText(0, 1), ShapeWithText(15, 1),
          Shape(15)}},
        {"rectangles cleared over the shape",
         {ShapeUnderClearedRects(0), Shape(0), ShapeUnderClearedRects(10), Blank()}},
        {"frames the same", {Shape(10), Shape(10), Shape(10), Blank(), Blank()}},
        {"frames alternating", {Shape(0), Shape(30), Shape(0), Shape(30), Shape(0)}},
    };
    struct Swap {
        const char* name;
        D3DSWAPEFFECT effect;
    };
    // Flipping, the window keeps the device's buffer; copying, it keeps a copy of the changes.
    const Swap swaps[] = {{"flip", D3DSWAPEFFECT_FLIP}, {"copy", D3DSWAPEFFECT_COPY}};
    for (const Swap& swap : swaps) {
        for (const Case& c : cases) {
            TestDevice d(kWidth, kHeight, true, swap.effect);
            std::vector<WORD> before(std::size_t(kWidth) * kHeight, 0);
            for (std::size_t f = 0; f < c.frames.size(); ++f) {
                const std::string where =
                    std::string(c.name) + ", " + swap.name + ", frame " + std::to_string(f);
                c.frames[f](d);
                ASSERT_EQ(d.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK) << where;
                const std::vector<WORD> shown = Copy(d.target.Frame());
                EXPECT_TRUE(shown == DrawnAlone(c.frames[f], swap.effect)) << where;
                // The first frame a window is shown may differ from anything before it.
                EXPECT_EQ(d.target.LastChangeWhole(), f == 0) << where;
                const std::span<const RECT> rects = d.target.LastChangeRects();
                ExpectWellFormed(rects, where);
                int missed = 0;
                for (int y = 0; y < kHeight; ++y) {
                    for (int x = 0; x < kWidth; ++x) {
                        const std::size_t i = std::size_t(y) * kWidth + x;
                        if (f == 0 || shown[i] == before[i]) continue;
                        bool covered = false;
                        for (const RECT& r : rects) covered = covered || Inside(r, x, y);
                        if (!covered && missed++ == 0) {
                            ADD_FAILURE() << where << ": pixel " << x << "," << y
                                          << " changed outside every rect";
                        }
                    }
                }
                // A flipped frame equal to the one before it reports nothing changed.
                if (swap.effect == D3DSWAPEFFECT_FLIP && f > 0 && shown == before) {
                    EXPECT_TRUE(rects.empty()) << where;
                }
                before = shown;
            }
            // The depth buffer too is what the last frame drawn alone leaves.
            TestDevice fresh(kWidth, kHeight, true, swap.effect);
            c.frames.back()(fresh);
            EXPECT_TRUE(CaptureBuffers(d).depth == CaptureBuffers(fresh).depth) << c.name;
        }
    }
}

// The rectangles narrow to what changed: one moving square is reported within its old and new
// places, not as the frame.
TEST(PresentChanges, AMovingSquareIsReportedWithinWhereItWasAndIs) {
    TestDevice d(kWidth, kHeight);
    d.Flat2D();
    const auto square = [&](float left, float top) {
        d.ClearAll();
        d.Bind(std::vector<ColouredVertex>{At(d, left, top, 0.5f, 0xFFFFFFFF),
                                           At(d, left + 8, top, 0.5f, 0xFFFFFFFF),
                                           At(d, left, top + 8, 0.5f, 0xFFFFFFFF),
                                           At(d, left + 8, top, 0.5f, 0xFFFFFFFF),
                                           At(d, left + 8, top + 8, 0.5f, 0xFFFFFFFF),
                                           At(d, left, top + 8, 0.5f, 0xFFFFFFFF)},
               kColouredFvf);
        d.Draw(D3DPT_TRIANGLELIST, 2);
        ASSERT_EQ(d.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    };
    square(4, 4);
    square(4, 4);
    EXPECT_TRUE(d.target.LastChangeRects().empty());
    square(20, 6);
    // The square left [4, 12) × [4, 12) and came to [20, 28) × [6, 14).
    const std::span<const RECT> rects = d.target.LastChangeRects();
    ASSERT_FALSE(rects.empty());
    RECT bounds = rects[0];
    for (const RECT& r : rects) {
        bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                  std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
    }
    EXPECT_EQ(bounds.left, 4);
    EXPECT_EQ(bounds.top, 4);
    EXPECT_EQ(bounds.right, 28);
    EXPECT_EQ(bounds.bottom, 14);
}

// Changes are counted from the frame the same window was shown last: a window that did not see
// the frame before, which went to another window, gets the whole frame, as does a window after a
// failed Present.
TEST(PresentChanges, AWindowThatMissedTheFrameBeforeGetsTheWholeFrame) {
    TestDevice d(kWidth, kHeight);
    window::OffscreenTarget other;
    ASSERT_EQ(other.TakeScreen(kWidth, kHeight, false), D3D_OK);
    window::OffscreenTarget wrongSize;
    ASSERT_EQ(wrongSize.TakeScreen(kWidth / 2, kHeight, false), D3D_OK);
    const auto present = [&](HWND window) {
        return d.device->Present(nullptr, nullptr, window, nullptr);
    };
    Shape(0)(d);
    ASSERT_EQ(present(0), D3D_OK);
    Shape(10)(d);
    ASSERT_EQ(present(0), D3D_OK);
    EXPECT_FALSE(d.target.LastChangeWhole());
    Shape(20)(d);
    ASSERT_EQ(present(other.Handle()), D3D_OK);
    EXPECT_TRUE(other.LastChangeWhole());
    Shape(30)(d);
    ASSERT_EQ(present(0), D3D_OK);
    EXPECT_TRUE(d.target.LastChangeWhole()) << "after a frame shown elsewhere";
    Shape(40)(d);
    EXPECT_NE(present(wrongSize.Handle()), D3D_OK);
    Shape(50)(d);
    ASSERT_EQ(present(0), D3D_OK);
    EXPECT_TRUE(d.target.LastChangeWhole()) << "after a failed Present";
    Shape(60)(d);
    ASSERT_EQ(present(0), D3D_OK);
    EXPECT_FALSE(d.target.LastChangeWhole());
}

}  // namespace
}  // namespace device_tests
