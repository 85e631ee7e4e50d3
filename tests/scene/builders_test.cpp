// The scene's record builders.
#include <cstring>

#include <gtest/gtest.h>

#include "scene/builders.h"

namespace {

// Checks the scene's builders directly, with no form or device. MakeVertex is tested down to its
// bytes because the vertices are uploaded as raw memory, and FaceNormal is then given vertices
// built with it.
TEST(MakeVertex, HoldsItsEightValuesAsLittleEndianSinglesInFieldOrder) {
    const CubeVertex v = scene::MakeVertex(-1, -1, 1, 0, 0, 0, 0, 0);
    // The single 1 is 0x3F800000, stored low byte first as 00 00 80 3F; -1 differs only in the
    // sign bit, which turns 3F into BF.
    const unsigned char expected[32] = {
        0x00, 0x00, 0x80, 0xBF,  0x00, 0x00, 0x80, 0xBF,  0x00, 0x00, 0x80, 0x3F,  // -1, -1, 1
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&v, expected, 32), 0);

    // Eight different values, so two swapped fields cannot go unnoticed.
    const CubeVertex w = scene::MakeVertex(1, 2, 3, 4, 5, 6, 7, 8);
    const float fields[8] = {w.X, w.Y, w.Z, w.NX, w.NY, w.NZ, w.TU, w.TV};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fields[i], float(i + 1));
}

TEST(MakeVector, HoldsItsValues) {
    const D3DVECTOR v = scene::MakeVector(0, 5, 9);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 5);
    EXPECT_EQ(v.z, 9);
}

TEST(FaceNormal, PointsTowardTheViewerWhoSeesTheCornersClockwise) {
    struct Case {
        float a[3], b[3], c[3];
        D3DVECTOR expected;
    };
    // In the first row the edges from a are (2, 2, 0) and (0, 2, 0); their cross product is (0, 0,
    // 4), which scales to (0, 0, 1).
    const Case cases[] = {
        {{-1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {0, 0, 1}},
        {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {0, 0, -1}},  // second and third swapped
        {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 1}},
        {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {0, 0, 1}},    // ten times larger: still unit length
        {{0, 0, 0}, {0, 0, 3}, {3, 0, 0}, {0, 1, 0}},
        {{1, 2, 3}, {1, 5, 3}, {1, 2, 7}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        // The normal and texture fields hold rubbish: FaceNormal reads positions only.
        const CubeVertex a = scene::MakeVertex(c.a[0], c.a[1], c.a[2], 9, -9, 9, 0.5f, 7);
        const CubeVertex b = scene::MakeVertex(c.b[0], c.b[1], c.b[2], 1e9f, 3, -2, 4, 4);
        // Named d because c is already the loop's case; it holds the third corner.
        const CubeVertex d = scene::MakeVertex(c.c[0], c.c[1], c.c[2], -1, -1, -1, -8, 1);
        const D3DVECTOR n = scene::FaceNormal(a, b, d);
        EXPECT_FLOAT_EQ(n.x, c.expected.x);
        EXPECT_FLOAT_EQ(n.y, c.expected.y);
        EXPECT_FLOAT_EQ(n.z, c.expected.z);
    }
}

}  // namespace
