// The small vector and matrix arithmetic the pipeline needs: three-component vectors, row-vector
// transforms (v' = v·M) and the inverse transpose that carries normals.
#pragma once

#include <cmath>

#include "platform/records/d3d8types.h"

namespace raster {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 operator-(Vec3 a) {
    return {-a.x, -a.y, -a.z};
}
inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float Length(Vec3 a) {
    return std::sqrt(Dot(a, a));
}

// A zero vector stays zero rather than turning into NaN.
inline Vec3 Normalize(Vec3 a) {
    const float length = Length(a);
    return length > 0 ? a * (1.0f / length) : Vec3{};
}

inline Vec3 ToVec3(const D3DVECTOR& v) {
    return {v.x, v.y, v.z};
}

// Row vector times matrix, the point form (w = 1).
inline Vec4 TransformPoint(Vec3 p, const D3DMATRIX& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2],
            p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3]};
}

// Row vector times the upper 3×3 (a direction: no translation).
inline Vec3 TransformDirection(Vec3 d, const D3DMATRIX& m) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
            d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                          a.m[r][3] * b.m[3][c];
        }
    }
    return out;
}

// The inverse transpose of the upper 3×3, stored so that TransformDirection applies it. A singular
// matrix gives all zeros (normals then light nothing) rather than infinities.
inline D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    const float c10 = c * h - b * i, c11 = a * i - c * g, c12 = b * g - a * h;
    const float c20 = b * f - c * e, c21 = c * d - a * f, c22 = a * e - b * d;
    const float det = a * c00 + b * c01 + c * c02;
    D3DMATRIX out{};
    if (det == 0 || !std::isfinite(det)) return out;
    const float s = 1.0f / det;
    // inverse = cofactorᵀ / det, so its transpose is the cofactor matrix / det.
    out.m[0][0] = c00 * s;
    out.m[0][1] = c01 * s;
    out.m[0][2] = c02 * s;
    out.m[1][0] = c10 * s;
    out.m[1][1] = c11 * s;
    out.m[1][2] = c12 * s;
    out.m[2][0] = c20 * s;
    out.m[2][1] = c21 * s;
    out.m[2][2] = c22 * s;
    out.m[3][3] = 1;
    return out;
}

}  // namespace raster
