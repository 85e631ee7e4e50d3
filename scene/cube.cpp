// The cube's corners, its face normals and its vertex buffer.
#include "scene/cube.h"

#include "platform/d3dx8/d3dx8.h"
#include "scene/builders.h"

namespace scene {
namespace {

// Expands a constant table of corners into full vertices in the caller's array, then carries them
// to the device in two separate steps. BuildCube derives the normals from the positions it has
// just written, so the winding of the table decides which way each face is lit. MakeCubeBuffer
// only reserves the space; UploadCube must follow with the filled array, and both work from the
// same byte count.
struct CornerEntry {
    float X, Y, Z, TU, TV;
};

// Triangle t is entries 3t, 3t + 1, 3t + 2; every triangle runs clockwise seen from outside.
constexpr CornerEntry kCube[kCubeVertexCount] = {
    // z = +1
    {-1, -1, 1, 0, 0}, {1, 1, 1, 1, 1}, {-1, 1, 1, 0, 1},
    {1, 1, 1, 1, 1}, {-1, -1, 1, 0, 0}, {1, -1, 1, 1, 0},
    // z = -1
    {-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {-1, -1, -1, 0, 0},
    {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}, {1, 1, -1, 1, 1},
    // x = -1
    {-1, -1, -1, 0, 0}, {-1, 1, 1, 1, 1}, {-1, 1, -1, 1, 0},
    {-1, 1, 1, 1, 1}, {-1, -1, -1, 0, 0}, {-1, -1, 1, 0, 1},
    // x = +1
    {1, 1, -1, 1, 0}, {1, 1, 1, 1, 1}, {1, -1, -1, 0, 0},
    {1, -1, 1, 0, 1}, {1, -1, -1, 0, 0}, {1, 1, 1, 1, 1},
    // y = +1
    {-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {-1, 1, -1, 0, 0},
    {1, 1, -1, 1, 0}, {-1, 1, -1, 0, 0}, {1, 1, 1, 1, 1},
    // y = -1
    {-1, -1, -1, 0, 0}, {1, -1, 1, 1, 1}, {-1, -1, 1, 0, 1},
    {1, -1, 1, 1, 1}, {-1, -1, -1, 0, 0}, {1, -1, -1, 1, 0},
};

constexpr UINT kCubeBytes = sizeof(CubeVertex) * kCubeVertexCount;  // 1152

}  // namespace

void BuildCube(CubeVertex (&vertices)[kCubeVertexCount]) {
    for (int t = 0; t < kCubeVertexCount / 3; ++t) {
        for (int k = 0; k < 3; ++k) {
            const CornerEntry& e = kCube[3 * t + k];
            vertices[3 * t + k] = MakeVertex(e.X, e.Y, e.Z, 0, 0, 0, e.TU, e.TV);
        }
        // The three positions must already be written, since the normal comes from them. For
        // triangle 0 the edges are (2, 2, 0) and (0, 2, 0); their cross product (0, 0, 4) becomes
        // (0, 0, 1), pointing out of the z = +1 face.
        const D3DVECTOR n = FaceNormal(vertices[3 * t], vertices[3 * t + 1], vertices[3 * t + 2]);
        for (int k = 0; k < 3; ++k) {
            CubeVertex& v = vertices[3 * t + k];
            v.NX = n.x;
            v.NY = n.y;
            v.NZ = n.z;
        }
    }
}

Ref<Direct3DVertexBuffer8> MakeCubeBuffer(Direct3DDevice8& device) {
    Ref<Direct3DVertexBuffer8> buffer;
    platform::ThrowIfFailed(
        device.CreateVertexBuffer(kCubeBytes, 0, CubeVertexFormat, D3DPOOL_DEFAULT, &buffer),
        "CreateVertexBuffer");
    return buffer;
}

void UploadCube(const Ref<Direct3DVertexBuffer8>& buffer,
                const CubeVertex (&vertices)[kCubeVertexCount]) {
    D3DXVertexBufferUpload(buffer, 0, kCubeBytes, 0, vertices);
}

}  // namespace scene
