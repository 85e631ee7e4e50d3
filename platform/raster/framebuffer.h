// The buffers the pipeline draws into: an R5G6B5 back buffer with its front buffer for flipping,
// and an optional D16 depth buffer, with the conversions of colours and depths into those formats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/d3d8/d3d8types.h"

namespace raster {

// Half-open pixel rectangle [left, right) × [top, bottom).
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Clamps to [0, 1]; NaN becomes 0, so no conversion below ever sees it.
inline float Saturate(float c) {
    return c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
}

// Colours are written with round-to-nearest after clamping to [0, 1]: r5 = floor(r·31 + 0.5),
// g6 = floor(g·63 + 0.5), b5 = floor(b·31 + 0.5).
inline WORD PackColour(float r, float g, float b) {
    const auto channel = [](float c, float top) {
        return static_cast<unsigned>(Saturate(c) * top + 0.5f);
    };
    return static_cast<WORD>((std::min(channel(r, 31), 31u) << 11) |
                             (std::min(channel(g, 63), 63u) << 5) | std::min(channel(b, 31), 31u));
}

// A packed 0xAARRGGBB colour in R5G6B5, each 8-bit channel c taken as c/255 and rounded as above:
// floor(c/255·31 + 0.5) = floor((62c + 255) / 510), done in integers so no float rounding creeps
// in.
inline WORD PackArgb(D3DCOLOR argb) {
    const unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    const unsigned r5 = (62 * r + 255) / 510, g6 = (126 * g + 255) / 510, b5 = (62 * b + 255) / 510;
    return static_cast<WORD>((r5 << 11) | (g6 << 5) | b5);
}

// D16 stores floor(clamp(z, 0, 1)·65535 + 0.5), so a clear to 1.0 stores 65535.
inline WORD QuantiseDepth(float z) {
    return static_cast<WORD>(Saturate(z) * 65535.0f + 0.5f);
}

class Framebuffer {
public:
    Framebuffer(int width, int height, bool withDepth);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return width_; }  // pixels from one row to the next
    bool HasDepth() const { return !depth_.empty(); }

    WORD* Colour() { return back_.data(); }
    const WORD* Colour() const { return back_.data(); }
    // The whole depth buffer, every pending clear carried out first.
    const WORD* Depth() const;

    // Depth clears of whole rows are recorded and carried out only when a row is first drawn
    // into, so rows no triangle reaches cost nothing. Drawing makes its rows ready first and then
    // works on the storage directly.
    void PrepareDepthRows(int first, int last) const;
    WORD* DepthStorage() { return depth_.data(); }

    // rect must lie inside the buffer.
    void ClearColour(const PixelRect& rect, WORD value);
    void ClearDepth(const PixelRect& rect, WORD value);

    // The back buffer becomes the front one and the old front buffer is drawn into next, as a
    // flipping chain with one back buffer does.
    void Flip() { back_.swap(front_); }

private:
    void Fill(std::vector<WORD>& buffer, const PixelRect& rect, WORD value);

    int width_;
    int height_;
    std::vector<WORD> back_;
    std::vector<WORD> front_;
    mutable std::vector<WORD> depth_;
    // Per row: the depth value a clear left pending for it, or kNoPendingClear.
    mutable std::vector<std::int32_t> pendingDepth_;
    static constexpr std::int32_t kNoPendingClear = -1;
};

}  // namespace raster
