// Clears after drawing: a clear rewrites only what was drawn since a row last held the cleared
// value, so a frame must come out the same whatever the frames before it left in either colour
// buffer of the flipping chain or in the depth buffer.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/raster/device_harness.h"

namespace device_tests {
namespace {

using Buffers = BufferContents;

// Vertices given in pixels: clip space under the identity transforms, depth z.
ColouredVertex At(const TestDevice& d, float x, float y, float z, D3DCOLOR colour) {
    return {d.ClipX(x), d.ClipY(y), z, colour};
}

// Two overlapping triangles at different depths, over a clear to the scene's colour.
void DrawScene(TestDevice& d) {
    d.ClearAll(0x00204060, 1.0f);
    d.Bind(std::vector<ColouredVertex>{At(d, 3, 2, 0.5f, 0xFFFF0000),
                                       At(d, 40, 9, 0.5f, 0xFF00FF00),
                                       At(d, 12, 30, 0.5f, 0xFF0000FF),
                                       At(d, 20, 1, 0.25f, 0xFFFFFF00),
                                       At(d, 44, 33, 0.75f, 0xFF00FFFF),
                                       At(d, 2, 25, 0.25f, 0xFFFF00FF)},
           kColouredFvf);
    d.Draw(D3DPT_TRIANGLELIST, 2);
}

void Present(TestDevice& d) {
    ASSERT_EQ(d.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
}

TEST(Framebuffer, AFrameIsTheSameWhateverTheFramesBeforeItLeft) {
    TestDevice fresh(48, 36);
    fresh.Flat2D();
    DrawScene(fresh);
    const Buffers expected = CaptureBuffers(fresh);

    TestDevice d(48, 36);
    d.Flat2D();
    // Frames before it: drawing over the whole screen and over part of it, clears of rectangles
    // with other values, clears to the scene's own values after drawing, and text-style writes
    // straight into the back buffer, spread over both buffers of the chain.
    d.ClearAll(0x00FFFFFF, 0.0f);
    d.Bind(std::vector<ColouredVertex>{At(d, -5, -5, 0.1f, 0xFF808080),
                                       At(d, 60, -5, 0.1f, 0xFF808080),
                                       At(d, -5, 50, 0.1f, 0xFF808080)},
           kColouredFvf);
    ASSERT_EQ(d.device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS), D3D_OK);
    d.Draw(D3DPT_TRIANGLELIST, 1);
    Present(d);
    d.ClearAll(0x00204060, 1.0f);
    d.Bind(std::vector<ColouredVertex>{At(d, 30, 20, 0.9f, 0xFF123456),
                                       At(d, 47, 21, 0.9f, 0xFF123456),
                                       At(d, 35, 35, 0.9f, 0xFF123456)},
           kColouredFvf);
    d.Draw(D3DPT_TRIANGLELIST, 1);
    const D3DRECT rects[] = {{5, 5, 20, 12}, {0, 30, 48, 33}};
    ASSERT_EQ(d.device->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FF8000, 0.3f, 0),
              D3D_OK);
    ASSERT_EQ(d.device->BeginScene(), D3D_OK);
    SceneTarget scene;
    ASSERT_EQ(d.device->GetSceneTarget(RECT{0, 17, 48, 18}, &scene), D3D_OK);
    for (int x = 0; x < scene.width; x += 3) scene.pixels[17 * scene.pitch + x] = 0x1234;
    ASSERT_EQ(d.device->EndScene(), D3D_OK);
    Present(d);
    d.ClearAll(0x00204060, 1.0f);
    Present(d);
    ASSERT_EQ(d.device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);

    DrawScene(d);
    const Buffers drawn = CaptureBuffers(d);
    EXPECT_EQ(drawn.colour, expected.colour);
    EXPECT_EQ(drawn.depth, expected.depth);
    // The scene covers enough of the screen that a stale pixel would show.
    int covered = 0;
    for (WORD w : expected.colour) covered += w != expected.colour[0];
    EXPECT_GT(covered, 400);
}

}  // namespace
}  // namespace device_tests
