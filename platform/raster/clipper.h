// Clipping in homogeneous space: against 0 ≤ z ≤ w exactly, and against a guard band for x and y so
// that screen coordinates stay small enough for the rasterizer's fixed point. A vertex behind the
// eye is cut away before any division by w.
#pragma once

#include "platform/raster/vertex_processing.h"

namespace raster {

// The guard band: x and y are clipped at ±kGuardBand·w, far outside the visible ±w, so that only
// triangles reaching far off screen are ever cut at the sides (the rasterizer confines the rest).
inline constexpr float kGuardBand = 4.0f;

// A triangle cut by all six planes has at most 3 + 6 corners.
inline constexpr int kMaxClippedVertices = 9;

// Bits of the planes a vertex lies outside of.
unsigned ClipCodes(const ClipVertex& v);

// Whether the triangle lies wholly outside one side of the visible volume (−w ≤ x, y ≤ w,
// 0 ≤ z ≤ w), so that nothing of it can be drawn.
bool OutsideVolume(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);

// Clips the convex polygon in polygon[0..count) (capacity kMaxClippedVertices) against the planes
// in codes, in place; returns the new corner count (0 when nothing is left).
int ClipPolygon(ClipVertex* polygon, int count, unsigned codes);

}  // namespace raster
