// What the triangle set-up hands the span loop: the three edges, stepped exactly from row to row,
// the attribute planes, and the state the loop is specialised for; and the loop itself, compiled for
// every processor target and run on the best one the processor has.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/raster/framebuffer.h"
#include "platform/raster/sampler.h"

namespace raster {

// How the depth test compares an incoming depth with the stored one: the pixel is drawn when the
// comparison holds.
enum class DepthFunction : std::uint8_t {
    Never = 1,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always,
};

// An edge from corner a to corner b, its function E(p) = dx·(py − ay) − dy·(px − ax) being positive
// inside. Along a row at pixel column i, E = k − 256·dy·i, and a centre counts when E ≥ threshold
// (the top-left rule). Solving for i gives the span's bound on this edge in terms of
// floor((k − threshold) / (256·|dy|)); k grows by 256·dx from row to row, so that quotient is
// stepped exactly, as a quotient and remainder, rather than divided anew on every row.
struct Edge {
    std::int64_t dy = 0;
    std::int64_t quotient = 0;   // floor((k − threshold) / divisor) for the current row
    std::int64_t remainder = 0;  // in [0, divisor)
    std::int64_t divisor = 1;    // 256·|dy|, or 1 for a horizontal edge
    std::int64_t stepQuotient = 0, stepRemainder = 0;  // 256·dx split the same way
};

// A screen-linear attribute: value(x, y) = at + dx·(x − originX) + dy·(y − originY).
struct Plane {
    float at = 0, dx = 0, dy = 0;
};

struct TriangleSetup {
    Edge edges[3];
    int yMin = 0, yMax = -1;  // rows, inclusive
    int xMin = 0, xMax = -1;  // columns of the viewport, inclusive
    float originX = 0, originY = 0;
    Plane z, q, r, g, b, u, v;
    struct {
        float r = 0, g = 0, b = 0;
    } constant;  // the colour of an unshaded triangle, each channel in [0, 1]
    DepthFunction depthFunction = DepthFunction::Always;  // for a loop that takes it at run time
};

enum class DepthMode { Off, Test, TestWrite };

// The state a span loop is specialised for.
struct FillKey {
    bool textured;
    bool powerOfTwo;  // texture sides are powers of two (wrapping is a mask)
    bool shaded;      // colour varies over the triangle (otherwise it is one constant)
    DepthMode depth;
    DepthFunction depthFunction;  // Always when depth is Off
};

using FillRoutine = void (*)(const TriangleSetup&, Framebuffer&, const SamplerLevel&);

// The span loop specialised for key, on the processor target in force.
FillRoutine SpanLoop(const FillKey& key);

// The span loop is compiled for several processor targets (Highway's: SSSE3 to AVX-512 on x86-64,
// NEON and SVE on arm64, a portable one everywhere) and runs the best one the processor has (each
// target on its full width up to 16 lanes: see kMaxLanes in span_loop.cpp). Every target draws
// the same picture; tests and benchmarks list the targets and pin one to show it.
struct SpanLoopTarget {
    std::int64_t bits;  // Highway's target bit
    const char* name;
};
// The targets compiled in that this processor runs, best first.
std::vector<SpanLoopTarget> SpanLoopTargets();
// Pins the span loop to one of SpanLoopTargets() for the Begin calls that follow; 0 returns to the
// best one.
void UseSpanLoopTarget(std::int64_t bits);

// Whether the span loop takes the shorter work that what the triangle set-up proves allows (depth
// inside [0, 1], texel coordinates small enough to take out of the float with an addition): on,
// as the device runs it; off, every triangle is drawn as if nothing were proven, which must draw
// the same pixels (the span loop's test compares the two).
void UseSpanLoopProofs(bool on);

}  // namespace raster
