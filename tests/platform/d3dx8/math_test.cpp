// The matrix and vector helpers against matrices worked by hand.
#include <cmath>

#include <gtest/gtest.h>

#include "platform/d3dx8/d3dx8.h"

namespace {

// Suits results of about 1 in size. Where a value near √106 takes part, the camera test allows
// 1e-5, since neighbouring floats around 10 already lie about 1e-6 apart.
constexpr float kTolerance = 1e-6f;

// Compares all sixteen elements without stopping at a mismatch. The message counts rows and
// columns from 1, as in the D3DMATRIX member names _11 to _44.
void ExpectMatrixNear(const D3DMATRIX& actual, const float (&expected)[4][4], float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual.m[r][c], expected[r][c], tolerance) << "(" << r + 1 << "," << c + 1 << ")";
        }
    }
}

// Multiplies a row vector by the matrix with w taken as 1, so row 3 adds the translation. The
// fourth column is ignored and nothing is divided by w, which suits view, rotation and translation
// matrices but not a projection.
D3DVECTOR Transform(const D3DVECTOR& v, const D3DMATRIX& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
}

TEST(MatrixHelpers, DemoCameraLookAt) {
    // eye (0, 5, 9), at the origin, up +y: z = (0, -5, -9)/√106, x = norm(up × z) = (-1, 0, 0),
    // y = z × x = (0, 9, -5)/√106; the translation row is (-x·eye, -y·eye, -z·eye) = (0, 0, √106).
    const D3DVECTOR eye{0, 5, 9}, at{0, 0, 0}, up{0, 1, 0};
    D3DMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    const float r = std::sqrt(106.0f);
    // The camera's axes stand in the columns, because vectors multiply from the left.
    const float expected[4][4] = {{-1, 0, 0, 0},
                                  {0, 9 / r, -5 / r, 0},
                                  {0, -5 / r, -9 / r, 0},
                                  {0, 0, r, 1}};
    ExpectMatrixNear(view, expected, 1e-5f);

    // The eye goes to the camera-space origin, the target lies straight ahead at distance √106.
    const D3DVECTOR eyeInCamera = Transform(eye, view);
    const D3DVECTOR target = Transform(at, view);
    // This is -106/√106 + √106: two terms of about 10.3 cancel, which leaves a rounding residue.
    EXPECT_NEAR(eyeInCamera.z, 0, 1e-5f);
    EXPECT_NEAR(target.x, 0, kTolerance);
    EXPECT_NEAR(target.y, 0, kTolerance);
    EXPECT_NEAR(target.z, r, 1e-5f);
}

TEST(MatrixHelpers, DemoProjection) {
    // fov π/4 as the single 0.7853982: cot(π/8) = 1 + √2; aspect 1; planes 0.1 and 500.
    D3DMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 3.1415927f / 4, 1.0f, 0.1f, 500.0f);
    const float cot = 1.0f + std::sqrt(2.0f);
    // The 1 in row 3 copies z into w for the divide; 500/499.9 is far/(far - near).
    const float expected[4][4] = {{cot, 0, 0, 0},
                                  {0, cot, 0, 0},
                                  {0, 0, 500 / 499.9f, 1},
                                  {0, 0, -0.1f * 500 / 499.9f, 0}};
    ExpectMatrixNear(projection, expected, 1e-5f);
}

TEST(MatrixHelpers, PerspectiveMapsNearToZeroAndFarToOne) {
    D3DMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.5f, 2.0f, 50.0f);
    for (const auto& [z, expected] : {std::pair{2.0f, 0.0f}, std::pair{50.0f, 1.0f}}) {
        // With planes 2 and 50 the terms are 50/48 and -2·50/48, so z = 2 gives 0/2 and z = 50
        // gives 50/50.
        const float clipZ = z * projection.m[2][2] + projection.m[3][2];
        const float clipW = z * projection.m[2][3];
        EXPECT_NEAR(clipZ / clipW, expected, 1e-6f) << "z = " << z;
    }
    EXPECT_NEAR(projection.m[0][0], projection.m[1][1] / 1.5f, kTolerance);
}

TEST(MatrixHelpers, RotationsTurnClockwiseLookingDownTheAxisInLeftHandedSpace) {
    const float quarter = 3.14159265f / 2;
    struct Case {
        const char* name;
        D3DMATRIX* (*rotation)(D3DMATRIX*, float);
        D3DVECTOR from, to;
    };
    // Each quarter turn carries one axis onto another; a turn the wrong way would give -1 in place
    // of 1.
    const Case cases[] = {
        {"X", D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {"Y", D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {"Z", D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        D3DMATRIX m;
        c.rotation(&m, quarter);
        const D3DVECTOR turned = Transform(c.from, m);
        EXPECT_NEAR(turned.x, c.to.x, kTolerance) << c.name;
        EXPECT_NEAR(turned.y, c.to.y, kTolerance) << c.name;
        EXPECT_NEAR(turned.z, c.to.z, kTolerance) << c.name;
        // Transform does not read this element, so it needs its own check.
        EXPECT_EQ(m.m[3][3], 1.0f) << c.name;
    }
}

TEST(MatrixHelpers, ProductActsFirstOperandFirstEvenInPlace) {
    // Rx(90°) then a translation by (0, 0, 5): (0, 1, 0) goes to (0, 0, 1), then to (0, 0, 6).
    D3DMATRIX rotation, translation;
    D3DXMatrixRotationX(&rotation, 3.14159265f / 2);
    D3DXMatrixIdentity(&translation);
    translation.m[3][2] = 5;

    D3DMATRIX separate;
    D3DXMatrixMultiply(&separate, &rotation, &translation);
    // The output is also the first operand, so a product written element by element straight into
    // it would read values already overwritten.
    D3DMATRIX inPlace = rotation;
    D3DXMatrixMultiply(&inPlace, &inPlace, &translation);
    const D3DVECTOR moved = Transform({0, 1, 0}, inPlace);
    // In the opposite order the point would go to (0, 1, 5) and then to (0, -5, 1).
    EXPECT_NEAR(moved.z, 6, kTolerance);
    EXPECT_NEAR(moved.y, 0, kTolerance);
    for (int r = 0; r < 4; ++r) {
        // Both products do the same arithmetic on the same operands, so they must agree to the
        // bit.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(inPlace.m[r][c], separate.m[r][c]);
    }

    // The product of a matrix with itself, in place, is its square.
    D3DMATRIX square = rotation;
    D3DXMatrixMultiply(&square, &square, &square);
    const D3DVECTOR halfTurn = Transform({0, 1, 0}, square);
    EXPECT_NEAR(halfTurn.y, -1, kTolerance);
}

TEST(VectorHelpers, DifferenceCrossAndNormalisation) {
    const D3DVECTOR a{1, 2, 3}, b{4, 5, 6};
    D3DVECTOR v;
    // First minus second; the other order would give +3 in each component.
    D3DXVec3Subtract(&v, &a, &b);
    EXPECT_EQ(v.x, -3);
    EXPECT_EQ(v.y, -3);
    EXPECT_EQ(v.z, -3);

    D3DXVec3Cross(&v, &a, &b);  // (2·6 − 3·5, 3·4 − 1·6, 1·5 − 2·4)
    EXPECT_EQ(v.x, -3);
    EXPECT_EQ(v.y, 6);
    EXPECT_EQ(v.z, -3);

    D3DVECTOR n{3, 0, 4};
    D3DXVec3Normalize(&n, &n);  // in place
    EXPECT_NEAR(n.x, 0.6f, kTolerance);
    EXPECT_NEAR(n.z, 0.8f, kTolerance);

    // A zero vector has no direction. Dividing by its length would give NaN, which equals nothing
    // and would fail these checks.
    D3DVECTOR zero{0, 0, 0};
    D3DXVec3Normalize(&zero, &zero);
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    EXPECT_EQ(zero.z, 0);
}

}  // namespace
