// Converts the device's R5G6B5 frame to a 32-bit screen format and scales it to the screen in one
// pass, by the sharp rule: the frame keeps its shape and fills the screen's height (or width,
// whichever binds), centred between black bars; it is scaled by whole pixels to the largest whole
// scale that fits, then by one linear step to the final size, so no blur is wider than one screen
// pixel at a frame pixel's edge and no pixel comes out wider than another. Where the scale is a
// whole number the linear step does nothing. Compiled for every Highway target, like the span loop;
// every target writes the same bytes as the plain scalar reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

    // Writes the frame (pitch in pixels) into the screen's rect only; screen points at the screen's
    // pixel (0, 0), pitch in bytes.
    void Scale(const std::uint16_t* frame, std::size_t framePitch, std::uint8_t* screen,
               std::size_t screenPitch) const;
};

// Paints everything of a screenWidth × screenHeight 32-bit screen outside rect black.
void FillBars(std::uint8_t* screen, std::size_t screenPitch, int screenWidth, int screenHeight,
              const FrameRect& rect);

}  // namespace window
