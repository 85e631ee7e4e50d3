// The cube: 12 triangles of edge 2 around the origin, each face showing the whole texture, built in
// memory and uploaded into the device's vertex buffer.
#include "app/frm_main.h"

namespace {

struct CornerEntry {
    float X, Y, Z, TU, TV;
};

// Triangle t is entries 3t, 3t + 1, 3t + 2; every triangle runs clockwise seen from outside.
constexpr CornerEntry kCube[36] = {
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

constexpr UINT kCubeBytes = sizeof(CubeVertex) * 36;  // 1152

}  // namespace

bool frmMain::InitGeometryEx() {
    try {
        for (int t = 0; t < 12; ++t) {
            for (int k = 0; k < 3; ++k) {
                const CornerEntry& e = kCube[3 * t + k];
                CubeVertices[3 * t + k] = MakeVertex(e.X, e.Y, e.Z, 0, 0, 0, e.TU, e.TV);
            }
            const D3DVECTOR n =
                FaceNormal(CubeVertices[3 * t], CubeVertices[3 * t + 1], CubeVertices[3 * t + 2]);
            for (int k = 0; k < 3; ++k) {
                CubeVertex& v = CubeVertices[3 * t + k];
                v.NX = n.x;
                v.NY = n.y;
                v.NZ = n.z;
            }
        }

        Ref<Direct3DVertexBuffer8> buffer;
        platform::ThrowIfFailed(
            Device->CreateVertexBuffer(kCubeBytes, 0, CubeVertexFormat, D3DPOOL_DEFAULT, &buffer),
            "CreateVertexBuffer");
        VertexBuffer = std::move(buffer);  // releases any buffer held before
        if (!VertexBuffer) {
            SetupFailureReason = "CreateVertexBuffer: no buffer came back";
            return false;
        }

        // The upload's status is not examined.
        D3DXVertexBufferUpload(VertexBuffer, 0, kCubeBytes, 0, CubeVertices);
        return true;
    } catch (const platform::PlatformError& error) {
        SetupFailureReason = error.what();
        return false;
    }
}
