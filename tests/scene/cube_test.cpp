// The cube: its 36 vertices against the binding table, and the vertex buffer made from them.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/scene/scene_fixture.h"

namespace {

using testing_support::FormOnRecordingDevice;

// Checks the cube that InitGeometryEx builds in the form and the vertex buffer it creates from it.
// The table fixes each vertex by value, a separate test derives the winding from the positions
// alone, and the last one makes buffer creation fail. The form starts with a recording device in
// place, so InitGeometryEx runs without Initialise and its calls are the only ones in the log.
struct Row {
    float X, Y, Z, TU, TV, NX, NY, NZ;
};

// Position, texture coordinates and outward normal of every vertex, in order.
constexpr Row kTable[36] = {
    {-1, -1, 1, 0, 0, 0, 0, 1},   {1, 1, 1, 1, 1, 0, 0, 1},    {-1, 1, 1, 0, 1, 0, 0, 1},
    {1, 1, 1, 1, 1, 0, 0, 1},     {-1, -1, 1, 0, 0, 0, 0, 1},  {1, -1, 1, 1, 0, 0, 0, 1},
    {-1, 1, -1, 0, 1, 0, 0, -1},  {1, 1, -1, 1, 1, 0, 0, -1},  {-1, -1, -1, 0, 0, 0, 0, -1},
    {1, -1, -1, 1, 0, 0, 0, -1},  {-1, -1, -1, 0, 0, 0, 0, -1}, {1, 1, -1, 1, 1, 0, 0, -1},
    {-1, -1, -1, 0, 0, -1, 0, 0}, {-1, 1, 1, 1, 1, -1, 0, 0},  {-1, 1, -1, 1, 0, -1, 0, 0},
    {-1, 1, 1, 1, 1, -1, 0, 0},   {-1, -1, -1, 0, 0, -1, 0, 0}, {-1, -1, 1, 0, 1, -1, 0, 0},
    {1, 1, -1, 1, 0, 1, 0, 0},    {1, 1, 1, 1, 1, 1, 0, 0},    {1, -1, -1, 0, 0, 1, 0, 0},
    {1, -1, 1, 0, 1, 1, 0, 0},    {1, -1, -1, 0, 0, 1, 0, 0},  {1, 1, 1, 1, 1, 1, 0, 0},
    {-1, 1, 1, 0, 1, 0, 1, 0},    {1, 1, 1, 1, 1, 0, 1, 0},    {-1, 1, -1, 0, 0, 0, 1, 0},
    {1, 1, -1, 1, 0, 0, 1, 0},    {-1, 1, -1, 0, 0, 0, 1, 0},  {1, 1, 1, 1, 1, 0, 1, 0},
    {-1, -1, -1, 0, 0, 0, -1, 0}, {1, -1, 1, 1, 1, 0, -1, 0},  {-1, -1, 1, 0, 1, 0, -1, 0},
    {1, -1, 1, 1, 1, 0, -1, 0},   {-1, -1, -1, 0, 0, 0, -1, 0}, {1, -1, -1, 1, 0, 0, -1, 0},
};

// Compares field by field, since Row keeps the texture coordinates before the normal while
// CubeVertex is built with the normal first. It uses EXPECT throughout, so one run reports every
// wrong vertex by index.
void ExpectCubeBuilt(const frmMain& form) {
    for (int i = 0; i < 36; ++i) {
        const CubeVertex& v = form.CubeVertices[i];
        const Row& r = kTable[i];
        EXPECT_EQ(v.X, r.X) << "vertex " << i;
        EXPECT_EQ(v.Y, r.Y) << "vertex " << i;
        EXPECT_EQ(v.Z, r.Z) << "vertex " << i;
        EXPECT_EQ(v.TU, r.TU) << "vertex " << i;
        EXPECT_EQ(v.TV, r.TV) << "vertex " << i;
        // The sign of a zero component is not significant, so compare values.
        EXPECT_EQ(v.NX, r.NX) << "vertex " << i;
        EXPECT_EQ(v.NY, r.NY) << "vertex " << i;
        EXPECT_EQ(v.NZ, r.NZ) << "vertex " << i;
    }
}

TEST(InitGeometryEx, BuildsTheTableAndUploadsTheSameBytes) {
    FormOnRecordingDevice f;
    ASSERT_TRUE(f.form.InitGeometryEx());
    ExpectCubeBuilt(f.form);
    // Filling the buffer adds no entry, because the device's memory buffers are not given the log.
    // The length is 36 vertices of 32 bytes.
    EXPECT_EQ(f.platform.log->Calls(),
              std::vector<std::string>{"CreateVertexBuffer(1152, 0, 274, 0)"});
    ASSERT_EQ(f.device->buffers.size(), 1u);
    // The form must hold the very buffer the device made; the byte comparison below then covers
    // what was copied into it.
    EXPECT_EQ(f.form.VertexBuffer, f.device->buffers[0]);
    ASSERT_EQ(f.device->buffers[0]->Length(), 1152u);
    EXPECT_EQ(std::memcmp(f.device->buffers[0]->Bytes(), f.form.CubeVertices, 1152), 0);
}

TEST(InitGeometryEx, EveryTriangleRunsClockwiseSeenFromOutside) {
    FormOnRecordingDevice f;
    ASSERT_TRUE(f.form.InitGeometryEx());
    for (int t = 0; t < 12; ++t) {
        // Triangles share no vertices in this list, so triangle t starts at index 3 * t.
        const CubeVertex* v = &f.form.CubeVertices[3 * t];
        const float e1[3] = {v[1].X - v[0].X, v[1].Y - v[0].Y, v[1].Z - v[0].Z};
        const float e2[3] = {v[2].X - v[0].X, v[2].Y - v[0].Y, v[2].Z - v[0].Z};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float centre[3] = {(v[0].X + v[1].X + v[2].X) / 3, (v[0].Y + v[1].Y + v[2].Y) / 3,
                                 (v[0].Z + v[1].Z + v[2].Z) / 3};
        // The cube is centred on the origin, so a triangle's centre points outward and its edge
        // cross product must lean the same way. For triangle 0, n is (0, 0, 4) and the centre is
        // (-1/3, 1/3, 1), giving 4; swapping two corners would give -4.
        EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0) << "triangle " << t;
    }
}

TEST(InitGeometryEx, FailsWithTheCubeBuiltAndNothingUploadedWhenNoBufferComes) {
    struct Case {
        const char* what;
        bool failCall;  // else the call succeeds with no buffer
    };
    for (const Case c : {Case{"creation fails", true}, Case{"no buffer comes back", false}}) {
        FormOnRecordingDevice f;
        if (c.failCall) {
            f.platform.log->FailCall("CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
        } else {
            f.platform.log->GiveNoObject("CreateVertexBuffer", 1);
        }
        EXPECT_FALSE(f.form.InitGeometryEx()) << c.what;
        // The vertices are computed before the buffer is requested, so they are complete in both
        // cases.
        ExpectCubeBuilt(f.form);
        EXPECT_FALSE(f.form.VertexBuffer) << c.what;
        EXPECT_TRUE(f.device->buffers.empty()) << c.what;
        // The creation attempt itself is the one entry; nothing may follow it.
        EXPECT_EQ(f.platform.log->Calls().size(), 1u) << c.what;
    }
}

}  // namespace
