// The pipeline behind the device: one draw call goes through vertex processing, primitive assembly,
// clipping, the viewport mapping and the rasterizer. It takes plain state and knows no result
// codes; the device has checked every argument before it gets here.
#pragma once

#include <vector>

#include "platform/raster/clipper.h"
#include "platform/raster/rasterizer.h"
#include "platform/raster/vertex_processing.h"

namespace raster {

enum class PrimitiveKind { TriangleList, TriangleStrip, TriangleFan };

struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
};

// Everything a draw depends on, with the device's documented defaults.
struct PipelineState {
    TransformState transforms;
    LightingState lighting;
    RasterState raster;
    Viewport viewport;
    bool lightingOn = true;  // D3DRS_LIGHTING
    bool flatShading =
        false;  // D3DRS_SHADEMODE FLAT: the first vertex's colour for the whole triangle
};

class Pipeline {
public:
    Pipeline();

    // Draws primitiveCount primitives from the vertices at data (which hold enough of them).
    void Draw(PrimitiveKind kind, const BYTE* data, const VertexFormat& format,
              unsigned primitiveCount, const PipelineState& state, Framebuffer& target);

    // The number of vertices primitiveCount primitives of a kind use.
    static std::uint64_t VertexCount(PrimitiveKind kind, std::uint64_t primitiveCount);

private:
    void DrawClipped(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
    ScreenVertex ToScreen(const ClipVertex& v) const;

    // Triangles whose vertices are processed together; the scratch holds one batch.
    static constexpr unsigned kBatchTriangles = 1024;

    std::vector<ClipVertex> vertices_;  // scratch, made once, so drawing allocates nothing
    VertexProcessor processor_;
    Rasterizer rasterizer_;
    Viewport viewport_;
};

}  // namespace raster
