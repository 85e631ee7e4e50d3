// The builders of the scene's records.
#include "app/frm_main.h"

D3DVECTOR frmMain::MakeVector(float X, float Y, float Z) { return {X, Y, Z}; }

CubeVertex frmMain::MakeVertex(float X, float Y, float Z, float NX, float NY, float NZ, float TU,
                               float TV) {
    return {X, Y, Z, NX, NY, NZ, TU, TV};
}

// The unit normal of a triangle: (second - first) × (third - first), normalised. In left-handed
// coordinates it points toward a viewer who sees the corners run clockwise.
D3DVECTOR frmMain::FaceNormal(const CubeVertex& first, const CubeVertex& second,
                              const CubeVertex& third) {
    const D3DVECTOR a = MakeVector(first.X, first.Y, first.Z);
    const D3DVECTOR b = MakeVector(second.X, second.Y, second.Z);
    const D3DVECTOR c = MakeVector(third.X, third.Y, third.Z);
    D3DVECTOR e1, e2, n;
    D3DXVec3Subtract(&e1, &b, &a);
    D3DXVec3Subtract(&e2, &c, &a);
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    return n;
}
