// Converts the device's R5G6B5 frame to a 32-bit screen format and scales it to the screen in one
// pass, by the sharp rule: the frame keeps its shape and fills the screen's height (or width,
// whichever binds), centred between black bars; it is scaled by whole pixels to the largest whole
// scale that fits, then by one linear step to the final size, so no blur is wider than one screen
// pixel at a frame pixel's edge and no pixel comes out wider than another. Where the scale is a
// whole number the linear step does nothing. Compiled for every Highway target, like the span loop;
// every target writes the same bytes as the plain scalar reference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/raster/span_loop.h"

namespace window {

struct FrameRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a frameWidth × frameHeight frame lands on a screenWidth × screenHeight screen.
FrameRect FitFrame(int frameWidth, int frameHeight, int screenWidth, int screenHeight);

// The largest whole scale at which the frame fits inside rect (at least 1).
int WholeScale(int frameWidth, int frameHeight, const FrameRect& rect);

// Where the 8-bit channels of a 32-bit screen pixel sit; the remaining byte is written as 0xFF.
struct PixelLayout {
    int redShift = 16, greenShift = 8, blueShift = 0;  // XRGB8888, little-endian B, G, R, X
};

class FrameScaler {
public:
    // The tables for one frame size, one screen rectangle and one pixel layout, made once per size
    // change.
    FrameScaler(int frameWidth, int frameHeight, FrameRect rect, PixelLayout layout);
    // A scaler for an empty rect, which writes nothing.
    FrameScaler() = default;

    // Writes the frame (pitch in pixels) into the screen's rect only; screen points at the screen's
    // pixel (0, 0), pitch in bytes.
    void Scale(const std::uint16_t* frame, std::size_t framePitch, std::uint8_t* screen,
               std::size_t screenPitch) const;

    // Writes only the screen pixels of part that lie inside the rect (part in screen
    // coordinates), each as Scale writes it; screen points at the screen's pixel (0, 0).
    void ScalePart(const std::uint16_t* frame, std::size_t framePitch, std::uint8_t* screen,
                   std::size_t screenPitch, const FrameRect& part) const;

    // The screen pixels (screen coordinates, inside the rect) that a change of the frame pixels
    // in part (frame coordinates) can reach: the part grown by the linear step's one-pixel reach
    // on each side, mapped to the screen. Empty when part misses the frame.
    FrameRect ScreenReach(const FrameRect& part) const;

    // The rect it writes; empty when the frame or the rect given was.
    const FrameRect& Rect() const { return rect_; }

private:
    // Which frame rows are held in rows_, -1 for none; reset by every Scale.
    struct RowCache {
        std::vector<std::uint32_t> pixels[2];  // rect's width, padded to whole vectors
        int frameRow[2] = {-1, -1};
    };

    int frameWidth_ = 0, frameHeight_ = 0;
    FrameRect rect_;
    PixelLayout layout_;
    // Per column of rect: the frame column on the left of the linear step and the weight of the one
    // to its right, 0 to 255 of 256, in both 16-bit halves; padded to whole vectors.
    std::vector<std::int32_t> columnSource_;
    std::vector<std::uint32_t> columnWeight_;
    bool columnsWhole_ = true;      // every column weight is 0
    bool columnsStepByOne_ = true;  // each column's source is its left neighbour's or the next one
    // Per row of rect: the frame row above and the weight of the one below, 0 to 255 of 256.
    std::vector<std::int32_t> rowSource_;
    std::vector<std::uint16_t> rowWeight_;
    // One frame row widened to 32 bits, its last pixel repeated once more (the right-hand neighbour
    // of the last column, read with weight 0), and a vector's width more for loads that start
    // near its end.
    mutable std::vector<std::uint32_t> wideRow_;
    mutable RowCache rows_;
    mutable std::vector<std::uint32_t> tail_;  // one vector, for the last partial one of a row
};

// The parts of a screen to be drawn again: at most kMostRects rectangles, merged where drawing their
// bounding rect costs no more than drawing both, and into the nearest one when full. Allocates
// nothing.
class ScreenDamage {
public:
    static constexpr int kMostRects = 8;

    // Adds a rect (nothing, if it is empty).
    void Add(const FrameRect& rect);
    void Clear() { count_ = 0; }
    bool Empty() const { return count_ == 0; }
    std::span<const FrameRect> Rects() const {
        return {rects_.data(), static_cast<std::size_t>(count_)};
    }

private:
    std::array<FrameRect, kMostRects> rects_{};
    int count_ = 0;
};

// Paints everything of a screenWidth × screenHeight 32-bit screen outside rect black, all four
// bytes zero: black in every layout whose fourth byte is ignored, as XRGB8888's is.
void FillBars(std::uint8_t* screen, std::size_t screenPitch, int screenWidth, int screenHeight,
              const FrameRect& rect);

// The convert-and-scale routine is compiled for the same processor targets as the span loop and
// runs the best one the processor has; every target writes the same bytes. Highway's choice is one
// for the process, so tests and benchmarks list and pin targets through the span loop's calls, which
// pin both.
using FrameScalerTarget = raster::SpanLoopTarget;
inline std::vector<FrameScalerTarget> FrameScalerTargets() { return raster::SpanLoopTargets(); }
inline void UseFrameScalerTarget(std::int64_t bits) { raster::UseSpanLoopTarget(bits); }

}  // namespace window
