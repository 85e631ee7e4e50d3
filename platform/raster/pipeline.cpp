// One draw call from vertex buffer to pixels.
#include "platform/raster/pipeline.h"

#include <algorithm>

namespace raster {

Pipeline::Pipeline() {
    vertices_.reserve(4096);
}

std::uint64_t Pipeline::VertexCount(PrimitiveKind kind, std::uint64_t primitiveCount) {
    if (primitiveCount == 0) return 0;
    return kind == PrimitiveKind::TriangleList ? 3 * primitiveCount : primitiveCount + 2;
}

void Pipeline::Draw(PrimitiveKind kind, const BYTE* data, const VertexFormat& format,
                    unsigned primitiveCount, const PipelineState& state, Framebuffer& target) {
    if (primitiveCount == 0) return;
    processor_.Prepare(state.transforms, state.lighting, state.lightingOn);
    viewport_ = state.viewport;
    RasterState raster = state.raster;
    raster.viewport = {viewport_.x, viewport_.y, viewport_.x + viewport_.width,
                       viewport_.y + viewport_.height};
    rasterizer_.Begin(raster, target);

    // Vertices are processed a batch of triangles at a time, so the scratch never outgrows one
    // batch however long the draw. A fan keeps its centre in slot 0 of every batch.
    ClipVertex* v = vertices_.data();
    for (unsigned batchStart = 0; batchStart < primitiveCount; batchStart += kBatchTriangles) {
        const unsigned n = std::min(kBatchTriangles, primitiveCount - batchStart);
        const std::size_t stride = format.stride;
        switch (kind) {
            case PrimitiveKind::TriangleList:
                processor_.Process(data + std::size_t{batchStart} * 3 * stride, format, 3 * n, v);
                break;
            case PrimitiveKind::TriangleStrip:
                processor_.Process(data + std::size_t{batchStart} * stride, format, n + 2, v);
                break;
            case PrimitiveKind::TriangleFan:
                processor_.Process(data, format, 1, v);
                processor_.Process(data + (std::size_t{batchStart} + 1) * stride, format, n + 1,
                                   v + 1);
                break;
        }
        for (unsigned i = 0; i < n; ++i) {
            // Corner order keeps every triangle's winding: a strip's odd triangles swap their
            // first two corners. The first vertex named (3t, t, or the fan's centre) gives the
            // flat colour.
            const ClipVertex *a, *b, *c;
            switch (kind) {
                case PrimitiveKind::TriangleList:
                    a = &v[3 * i], b = &v[3 * i + 1], c = &v[3 * i + 2];
                    break;
                case PrimitiveKind::TriangleStrip:
                    a = &v[i], b = &v[i + 1], c = &v[i + 2];
                    if ((batchStart + i) & 1) std::swap(a, b);
                    break;
                default: a = &v[0], b = &v[i + 1], c = &v[i + 2]; break;
            }
            if (state.flatShading) {
                const ClipVertex& first =
                    kind == PrimitiveKind::TriangleStrip ? v[i] : *a;  // a strip's swap aside
                ClipVertex fa = *a, fb = *b, fc = *c;
                for (ClipVertex* p : {&fa, &fb, &fc})
                    p->r = first.r, p->g = first.g, p->b = first.b;
                DrawClipped(fa, fb, fc);
            } else {
                DrawClipped(*a, *b, *c);
            }
        }
    }
}

ScreenVertex Pipeline::ToScreen(const ClipVertex& v) const {
    // Xs = X + (1 + x/w)·W/2, Ys = Y + (1 − y/w)·H/2 with pixel centres at integer coordinates, so
    // x/w = −1 lands on the centre of column X. Zs = MinZ + (z/w)·(MaxZ − MinZ).
    const float q = 1.0f / v.w;
    ScreenVertex s;
    s.x = float(viewport_.x) + (1.0f + v.x * q) * float(viewport_.width) * 0.5f;
    s.y = float(viewport_.y) + (1.0f - v.y * q) * float(viewport_.height) * 0.5f;
    s.z = viewport_.minZ + v.z * q * (viewport_.maxZ - viewport_.minZ);
    s.q = q;
    s.rq = v.r * q;
    s.gq = v.g * q;
    s.bq = v.b * q;
    s.uq = v.u * q;
    s.vq = v.v * q;
    s.r = v.r;
    s.g = v.g;
    s.b = v.b;
    return s;
}

void Pipeline::DrawClipped(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    if (OutsideVolume(a, b, c)) return;
    const unsigned codes = ClipCodes(a) | ClipCodes(b) | ClipCodes(c);
    if (codes == 0) {
        rasterizer_.DrawTriangle(ToScreen(a), ToScreen(b), ToScreen(c));
        return;
    }
    ClipVertex polygon[kMaxClippedVertices] = {a, b, c};
    const int count = ClipPolygon(polygon, 3, codes);
    if (count < 3) return;
    ScreenVertex screen[kMaxClippedVertices];
    for (int i = 0; i < count; ++i) {
        // 0 ≤ z ≤ w leaves w ≥ 0; a corner with w = 0 is the eye itself, where nothing is drawn.
        if (!(polygon[i].w > 0)) return;
        screen[i] = ToScreen(polygon[i]);
    }
    for (int i = 1; i + 1 < count; ++i)
        rasterizer_.DrawTriangle(screen[0], screen[i], screen[i + 1]);
}

}  // namespace raster
