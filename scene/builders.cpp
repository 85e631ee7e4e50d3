// The builders of the scene's records.
#include "scene/builders.h"

#include "platform/d3dx8/d3dx8.h"

namespace scene {

// Builds vectors and vertices field by field, and derives a triangle's normal from its corner
// positions alone, so the normals a vertex already carries do not matter.
D3DVECTOR MakeVector(float X, float Y, float Z) { return {X, Y, Z}; }

CubeVertex MakeVertex(float X, float Y, float Z, float NX, float NY, float NZ, float TU, float TV) {
    return {X, Y, Z, NX, NY, NZ, TU, TV};
}

D3DVECTOR FaceNormal(const CubeVertex& first, const CubeVertex& second, const CubeVertex& third) {
    const D3DVECTOR a = MakeVector(first.X, first.Y, first.Z);
    const D3DVECTOR b = MakeVector(second.X, second.Y, second.Z);
    const D3DVECTOR c = MakeVector(third.X, third.Y, third.Z);
    D3DVECTOR e1, e2, n;
    D3DXVec3Subtract(&e1, &b, &a);
    D3DXVec3Subtract(&e2, &c, &a);
    D3DXVec3Cross(&n, &e1, &e2);
    // The cross product's length is twice the triangle's area, so it is scaled to 1 here.
    D3DXVec3Normalize(&n, &n);
    return n;
}

}  // namespace scene
