// Triangle set-up and rasterising: screen positions snapped to 1/256 pixel, coverage by exact
// integer edge functions with the top-left rule, culling by winding, perspective-correct colour and
// texture coordinates, the D16 depth test, stage 0's MODULATE and the R5G6B5 write.
#pragma once

#include <vector>

#include "platform/raster/framebuffer.h"
#include "platform/raster/sampler.h"
#include "platform/raster/span_loop.h"

namespace raster {

// A vertex after the viewport mapping. q = 1/w; the attributes are premultiplied by q so that they
// interpolate linearly in screen space.
struct ScreenVertex {
    float x = 0, y = 0;  // pixels; pixel (i, j) has its centre at (i, j)
    float z = 0;         // viewport depth, 0 nearest
    float q = 1;
    float rq = 0, gq = 0, bq = 0;
    float uq = 0, vq = 0;
    float r = 0, g = 0, b = 0;  // the colour itself, to spot triangles of one colour
};

// Which triangles are dropped by their winding on screen.
enum class CullMode { None, Clockwise, CounterClockwise };

// What the rasterizer needs of the device state, with the device's defaults.
struct RasterState {
    CullMode cullMode = CullMode::CounterClockwise;
    bool depthTest = false;        // ZENABLE (and a depth buffer to test against)
    bool depthWrite = true;        // ZWRITEENABLE
    DepthFunction depthFunction = DepthFunction::LessEqual;
    PixelRect viewport;                     // pixels outside it are never touched
    const TextureLevel* texture = nullptr;  // stage 0's texture; none samples as white
};

class Rasterizer {
public:
    // Picks the span routine specialised for the state; call before drawing with that state.
    void Begin(const RasterState& state, Framebuffer& target);
    void DrawTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);

private:
    RasterState state_;
    Framebuffer* target_ = nullptr;
    SamplerLevel sampler_;
    FillKey keyShaded_{}, keyConstant_{};
    FillRoutine fillShaded_ = nullptr;    // colour interpolated over the triangle
    FillRoutine fillConstant_ = nullptr;  // one colour for the whole triangle
};

// A triangle as the rasterizer hands it to the span loop: what the span loop's benchmark draws
// again and again, to time the span loop alone.
struct SpanLoopCall {
    FillKey key;
    TriangleSetup setup;
    SamplerLevel texture;
    Framebuffer* target;
};

// While calls is not null, every triangle drawn is also appended to it (one thread only; the
// texture and target must outlive the record's use). Null stops the recording.
void RecordSpanLoopCalls(std::vector<SpanLoopCall>* calls);

}  // namespace raster
