// Matrix and vector helpers. Each builds its result in a temporary first, so the output may be the
// same record as an input.
#include <cmath>

#include "platform/d3dx8/d3dx8.h"

// Builds 4×4 matrices for row vectors: translation sits in the fourth row, so in a product the
// left factor applies first. The look-at matrix is assembled from the vector helpers further down,
// while the rotations and the projection need only scalar arguments. Calls share no changing
// state, and the functions that write through out return that pointer, so calls can be nested.
D3DMATRIX* D3DXMatrixIdentity(D3DMATRIX* out) {
    *out = kIdentityMatrix;
    return out;
}

D3DMATRIX* D3DXMatrixMultiply(D3DMATRIX* out, const D3DMATRIX* a, const D3DMATRIX* b) {
    D3DMATRIX product;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            product.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] +
                              a->m[r][2] * b->m[2][c] + a->m[r][3] * b->m[3][c];
        }
    }
    *out = product;
    return out;
}

// The angle is in radians; a quarter turn takes +y to +z, as the second row becomes (0, 0, 1).
D3DMATRIX* D3DXMatrixRotationX(D3DMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    *out = {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
    return out;
}

D3DMATRIX* D3DXMatrixRotationY(D3DMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    *out = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
    return out;
}

D3DMATRIX* D3DXMatrixRotationZ(D3DMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    *out = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return out;
}

D3DMATRIX* D3DXMatrixLookAtLH(D3DMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at,
                              const D3DVECTOR* up) {
    D3DVECTOR x, y, z;
    D3DXVec3Subtract(&z, at, eye);
    D3DXVec3Normalize(&z, &z);
    // Order matters: up × z gives the right-hand axis. If up is parallel to z, x and y both come
    // out zero and the matrix is singular.
    D3DXVec3Cross(&x, up, &z);
    D3DXVec3Normalize(&x, &x);
    // Needs no normalizing, since z and x are already perpendicular unit vectors.
    D3DXVec3Cross(&y, &z, &x);
    *out = {{{x.x, y.x, z.x, 0},
             {x.y, y.y, z.y, 0},
             {x.z, y.z, z.z, 0},
             {-D3DXVec3Dot(&x, eye), -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1}}};
    return out;
}

D3DMATRIX* D3DXMatrixPerspectiveFovLH(D3DMATRIX* out, float fovY, float aspect, float zn,
                                      float zf) {
    const float yScale = 1.0f / std::tan(fovY / 2);
    const float xScale = yScale / aspect;
    // Maps zn to 0 and zf to 1 after the divide by w, which is the view z. With zn 1 and zf 101,
    // depth is 1.01 and the offset -1.01, so z = 101 gives 101 / 101. Equal planes divide by zero.
    const float depth = zf / (zf - zn);
    *out = {{{xScale, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, depth, 1}, {0, 0, -zn * zf / (zf - zn), 0}}};
    return out;
}

D3DVECTOR* D3DXVec3Subtract(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z};
    return out;
}

D3DVECTOR* D3DXVec3Cross(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b) {
    *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return out;
}

D3DVECTOR* D3DXVec3Normalize(D3DVECTOR* out, const D3DVECTOR* a) {
    const float length = std::sqrt(a->x * a->x + a->y * a->y + a->z * a->z);
    if (length == 0.0f) {
        *out = {0, 0, 0};  // the zero vector has no direction; it stays zero rather than NaN
        return out;
    }
    *out = {a->x / length, a->y / length, a->z / length};
    return out;
}

float D3DXVec3Dot(const D3DVECTOR* a, const D3DVECTOR* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
