// Triangle set-up. Coverage is decided in integers: each corner is snapped to 1/256 pixel and every
// pixel centre is tested against the three edge functions exactly, so two triangles sharing an edge
// neither leave a gap nor both draw a pixel on it. The spans are drawn by span_loop.cpp.
#include "platform/raster/rasterizer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace raster {

namespace {

constexpr int kSubPixelBits = 8;
constexpr std::int64_t kSubPixel = 1 << kSubPixelBits;
// Screen coordinates beyond this are never produced by the guard-band clip; anything past it is
// refused as a safety net for non-finite input.
constexpr float kCoordinateLimit = 1 << 20;

std::vector<SpanLoopCall>* recordedCalls = nullptr;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    assert(b > 0);
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return -FloorDiv(-a, b);
}

// All of the state the span loop is specialised for.
FillKey KeyOf(const RasterState& state, const SamplerLevel* texture, bool shaded) {
    DepthMode depth = DepthMode::Off;
    if (state.depthTest) depth = state.depthWrite ? DepthMode::TestWrite : DepthMode::Test;
    return FillKey{texture != nullptr, texture == nullptr || texture->powerOfTwo, shaded,
                               depth, depth == DepthMode::Off ? DepthFunction::Always : state.depthFunction};
}

Plane MakePlane(float a0, float a1, float a2, double dx1, double dy1, double dx2, double dy2,
                double area) {
    const double d1 = double(a1) - a0, d2 = double(a2) - a0;
    return {a0, static_cast<float>((d1 * dy2 - d2 * dy1) / area),
            static_cast<float>((d2 * dx1 - d1 * dx2) / area)};
}

}  // namespace

void RecordSpanLoopCalls(std::vector<SpanLoopCall>* calls) {
    recordedCalls = calls;
}

void Rasterizer::Begin(const RasterState& state, Framebuffer& target) {
    state_ = state;
    target_ = &target;
    if (!target.HasDepth()) state_.depthTest = false;
    const bool textured = state_.texture != nullptr && !state_.texture->texels.empty();
    sampler_ = textured ? LevelZero(*state_.texture) : SamplerLevel{};
    const SamplerLevel* texture = textured ? &sampler_ : nullptr;
    keyShaded_ = KeyOf(state_, texture, true);
    keyConstant_ = KeyOf(state_, texture, false);
    fillShaded_ = SpanLoop(keyShaded_);
    fillConstant_ = SpanLoop(keyConstant_);
}

void Rasterizer::DrawTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    assert(target_ != nullptr);
    const ScreenVertex* v[3] = {&a, &b, &c};
    for (const ScreenVertex* p : v) {
        if (!(std::fabs(p->x) < kCoordinateLimit && std::fabs(p->y) < kCoordinateLimit)) return;
    }
    std::int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = std::llrint(v[i]->x * float(kSubPixel));
        Y[i] = std::llrint(v[i]->y * float(kSubPixel));
    }
    // With y growing downwards this is positive for corners running clockwise on screen.
    const std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return;
    if (state_.cullMode == CullMode::CounterClockwise && area < 0) return;
    if (state_.cullMode == CullMode::Clockwise && area > 0) return;
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }

    TriangleSetup s;
    s.depthFunction = state_.depthFunction;
    const PixelRect& vp = state_.viewport;
    const std::int64_t minY = std::min({Y[0], Y[1], Y[2]});
    const std::int64_t maxY = std::max({Y[0], Y[1], Y[2]});
    const std::int64_t minX = std::min({X[0], X[1], X[2]});
    const std::int64_t maxX = std::max({X[0], X[1], X[2]});
    s.yMin = static_cast<int>(std::max<std::int64_t>(CeilDiv(minY, kSubPixel), vp.top));
    s.yMax = static_cast<int>(std::min<std::int64_t>(FloorDiv(maxY, kSubPixel), vp.bottom - 1));
    s.xMin = static_cast<int>(std::max<std::int64_t>(CeilDiv(minX, kSubPixel), vp.left));
    s.xMax = static_cast<int>(std::min<std::int64_t>(FloorDiv(maxX, kSubPixel), vp.right - 1));
    if (s.yMin > s.yMax || s.xMin > s.xMax) return;
    if (state_.depthTest) target_->PrepareDepthRows(s.yMin, s.yMax);

    for (int e = 0; e < 3; ++e) {
        const int from = e, to = (e + 1) % 3;
        Edge& edge = s.edges[e];
        const std::int64_t dx = X[to] - X[from];
        edge.dy = Y[to] - Y[from];
        // Top-left rule: a centre exactly on an edge belongs to the triangle only for a top edge
        // (horizontal, interior below) or a left edge. With positive-inside edges running
        // clockwise on screen those are dy == 0 with dx > 0, and dy < 0.
        const bool topLeft = edge.dy < 0 || (edge.dy == 0 && dx > 0);
        const std::int64_t threshold = topLeft ? 0 : 1;
        const std::int64_t k = dx * (kSubPixel * s.yMin - Y[from]) + edge.dy * X[from];
        edge.divisor = edge.dy == 0 ? 1 : kSubPixel * (edge.dy < 0 ? -edge.dy : edge.dy);
        edge.quotient = FloorDiv(k - threshold, edge.divisor);
        edge.remainder = (k - threshold) - edge.quotient * edge.divisor;
        edge.stepQuotient = FloorDiv(kSubPixel * dx, edge.divisor);
        edge.stepRemainder = kSubPixel * dx - edge.stepQuotient * edge.divisor;
    }

    // Attribute planes over the snapped corners, so coverage and interpolation agree.
    s.originX = float(X[0]) / float(kSubPixel);
    s.originY = float(Y[0]) / float(kSubPixel);
    const double dx1 = double(X[1] - X[0]) / kSubPixel, dy1 = double(Y[1] - Y[0]) / kSubPixel;
    const double dx2 = double(X[2] - X[0]) / kSubPixel, dy2 = double(Y[2] - Y[0]) / kSubPixel;
    const double areaPixels = dx1 * dy2 - dx2 * dy1;
    const auto plane = [&](float ScreenVertex::*field) {
        return MakePlane(v[0]->*field, v[1]->*field, v[2]->*field, dx1, dy1, dx2, dy2, areaPixels);
    };
    s.z = plane(&ScreenVertex::z);
    s.q = plane(&ScreenVertex::q);
    s.r = plane(&ScreenVertex::rq);
    s.g = plane(&ScreenVertex::gq);
    s.b = plane(&ScreenVertex::bq);
    s.u = plane(&ScreenVertex::uq);
    s.v = plane(&ScreenVertex::vq);
    // One colour at all three corners (flat shading, or a face lit evenly) is used as it stands.
    const bool constant =
        a.r == b.r && a.r == c.r && a.g == b.g && a.g == c.g && a.b == b.b && a.b == c.b;
    if (constant) s.constant = {Saturate(a.r), Saturate(a.g), Saturate(a.b)};
    if (recordedCalls != nullptr)
        recordedCalls->push_back({constant ? keyConstant_ : keyShaded_, s, sampler_, target_});
    (constant ? fillConstant_ : fillShaded_)(s, *target_, sampler_);
}

}  // namespace raster
