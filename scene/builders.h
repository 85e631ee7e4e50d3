// The builders of the scene's records: a vector, a vertex, and a triangle's face normal.
#pragma once

#include "platform/records/d3d8types.h"
#include "scene/cube_vertex.h"

namespace scene {

D3DVECTOR MakeVector(float X, float Y, float Z);
CubeVertex MakeVertex(float X, float Y, float Z, float NX, float NY, float NZ, float TU, float TV);
// The unit normal of a triangle: (second - first) × (third - first), normalised. In left-handed
// coordinates it points toward a viewer who sees the corners run clockwise.
D3DVECTOR FaceNormal(const CubeVertex& first, const CubeVertex& second, const CubeVertex& third);

}  // namespace scene
