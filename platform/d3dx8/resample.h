// Resampling an image to another size with the helper library's filters, and the conversion of the
// result to R5G6B5. A level is kept in double precision in units of 8-bit steps (0..255), so the
// filtered value is rounded once, when it becomes R5G6B5, and a mip level is made from the exact
// values of the level above it rather than from their rounded R5G6B5 form.
#pragma once

#include <vector>

#include "platform/d3dx8/image_decode.h"

namespace d3dx {

enum class ResampleFilter {
    None,    // no scaling: the source's top-left corner, black where the source has no pixel
    Point,   // the source pixel whose area holds the destination pixel's centre
    Linear,  // centre-aligned bilinear, edges clamped
    Box,     // the area average of the source pixels under the destination pixel
};

struct ColourLevel {
    UINT width = 0;
    UINT height = 0;
    std::vector<double> rgb;  // R, G, B per pixel in 0..255; rows top to bottom, packed
};

ColourLevel Resample(const RgbaImage& source, UINT width, UINT height, ResampleFilter filter);
ColourLevel Resample(const ColourLevel& source, UINT width, UINT height, ResampleFilter filter);

// Round to nearest, as the back buffer does: r5 = floor(r·31 + 0.5) on r in [0, 1], and so on.
WORD ToR5G6B5(double red, double green, double blue);

// Writes the level as R5G6B5 rows, pitch bytes apart.
void WriteR5G6B5(const ColourLevel& level, BYTE* bits, INT pitch);

}  // namespace d3dx
