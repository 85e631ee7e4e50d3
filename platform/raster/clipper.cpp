// Sutherland–Hodgman clipping of a convex polygon, one homogeneous plane at a time. Attributes are
// interpolated linearly in clip space, which is the perspective-correct place to do it.
#include "platform/raster/clipper.h"

#include <cassert>
#include <utility>

namespace raster {
namespace {

constexpr int kPlaneCount = 6;

// Signed distance to plane p: inside where it is ≥ 0.
float Distance(const ClipVertex& v, int plane) {
    switch (plane) {
        case 0: return v.z;                      // z ≥ 0 (the near plane)
        case 1: return v.w - v.z;                // z ≤ w (the far plane)
        case 2: return kGuardBand * v.w + v.x;   // x ≥ −G·w
        case 3: return kGuardBand * v.w - v.x;   // x ≤ G·w
        case 4: return kGuardBand * v.w + v.y;   // y ≥ −G·w
        default: return kGuardBand * v.w - v.y;  // y ≤ G·w
    }
}

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    const auto mix = [t](float p, float q) { return p + (q - p) * t; };
    return {mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z), mix(a.w, b.w), mix(a.r, b.r),
            mix(a.g, b.g), mix(a.b, b.b), mix(a.u, b.u), mix(a.v, b.v)};
}

}  // namespace

unsigned ClipCodes(const ClipVertex& v) {
    unsigned codes = 0;
    for (int p = 0; p < kPlaneCount; ++p) {
        if (!(Distance(v, p) >= 0)) codes |= 1u << p;  // NaN counts as outside
    }
    return codes;
}

bool OutsideVolume(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    const auto all = [&](auto outside) { return outside(a) && outside(b) && outside(c); };
    return all([](const ClipVertex& v) { return v.z < 0; }) ||
           all([](const ClipVertex& v) { return v.z > v.w; }) ||
           all([](const ClipVertex& v) { return v.x < -v.w; }) ||
           all([](const ClipVertex& v) { return v.x > v.w; }) ||
           all([](const ClipVertex& v) { return v.y < -v.w; }) ||
           all([](const ClipVertex& v) { return v.y > v.w; });
}

int ClipPolygon(ClipVertex* polygon, int count, unsigned codes) {
    ClipVertex scratch[kMaxClippedVertices];
    ClipVertex* in = polygon;
    ClipVertex* out = scratch;
    for (int plane = 0; plane < kPlaneCount && count > 0; ++plane) {
        if ((codes & (1u << plane)) == 0) continue;
        int written = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& current = in[i];
            const ClipVertex& next = in[(i + 1) % count];
            const float dc = Distance(current, plane);
            const float dn = Distance(next, plane);
            const bool currentIn = dc >= 0;
            const bool nextIn = dn >= 0;
            if (currentIn) out[written++] = current;
            if (currentIn != nextIn) {
                // Cut where the distance is zero; always measured from the inside corner, so a
                // shared edge is cut at the same point from either triangle.
                out[written++] = currentIn ? Lerp(current, next, dc / (dc - dn))
                                           : Lerp(next, current, dn / (dn - dc));
            }
            assert(written <= kMaxClippedVertices);
        }
        count = written;
        std::swap(in, out);
    }
    if (in != polygon) {
        for (int i = 0; i < count; ++i) polygon[i] = in[i];
    }
    return count;
}

}  // namespace raster
