// The vertex stage: reads vertices of a flexible vertex format, carries them through
// world·view·projection into clip space and gives each its lit (or unlit) colour.
#pragma once

#include <optional>

#include "platform/records/d3d8constants.h"
#include "platform/raster/vertex_lighting.h"

namespace raster {

// Where each element of a supported vertex format sits: position (3 floats), then the normal
// (3 floats), the diffuse colour (one 0xAARRGGBB word) and one set of 2-D texture coordinates.
struct VertexFormat {
    bool hasNormal = false;
    bool hasDiffuse = false;
    bool hasTexture = false;
    unsigned normalOffset = 0;
    unsigned diffuseOffset = 0;
    unsigned textureOffset = 0;
    unsigned stride = 0;

    // The layout of an FVF code, or nothing when it is one this device does not draw: XYZ is
    // required; NORMAL, DIFFUSE and TEX1 are optional.
    static std::optional<VertexFormat> FromFvf(DWORD fvf);
};

// A vertex in homogeneous clip space with the attributes the rasterizer interpolates.
struct ClipVertex {
    float x = 0, y = 0, z = 0, w = 1;
    float r = 1, g = 1, b = 1;
    float u = 0, v = 0;
};

struct TransformState {
    D3DMATRIX world = kIdentityMatrix;
    D3DMATRIX view = kIdentityMatrix;
    D3DMATRIX projection = kIdentityMatrix;
};

// The matrices and lights of one draw, prepared once and applied to every vertex.
class VertexProcessor {
public:
    void Prepare(const TransformState& transforms, const LightingState& lighting, bool lightingOn);

    // Processes count vertices starting at data (stride bytes apart) into out.
    void Process(const BYTE* data, const VertexFormat& format, unsigned count,
                 ClipVertex* out) const;

private:
    D3DMATRIX worldView_{};
    D3DMATRIX worldViewProjection_{};
    D3DMATRIX normalMatrix_{};
    bool lightingOn_ = true;
    bool normalize_ = false;
    VertexLighting lighting_;
};

}  // namespace raster
