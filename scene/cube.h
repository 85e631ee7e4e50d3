// The cube: 12 triangles of edge 2 around the origin, each face showing the whole texture, built in
// memory and uploaded into a vertex buffer of the device.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "scene/cube_vertex.h"

namespace scene {

inline constexpr int kCubeVertexCount = 36;

// Fills vertices with the cube's triangles, each vertex carrying its triangle's face normal.
void BuildCube(CubeVertex (&vertices)[kCubeVertexCount]);

// A vertex buffer of the device the size of the cube, in the cube's vertex format; a failing call
// is raised (platform::PlatformError).
Ref<Direct3DVertexBuffer8> MakeCubeBuffer(Direct3DDevice8& device);

// Copies the cube into buffer. The upload's status is not examined.
void UploadCube(const Ref<Direct3DVertexBuffer8>& buffer,
                const CubeVertex (&vertices)[kCubeVertexCount]);

}  // namespace scene
