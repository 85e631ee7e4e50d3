// The canvas's own size in pixels: the viewport at the screen's pixels, made smaller where more
// pixels could not be shown or would pass what a browser draws.
#pragma once

namespace window {

struct CanvasSize {
    int width = 0, height = 0;
};

// A canvas holds at most this many pixels, an 8K screen's (7680 × 4320), and at most this many on
// a side: under every engine's canvas limits on the screens that large (Chromium's is 2^28
// pixels and 32767 a side; Safari on a phone, whose screen is far smaller, draws up to 2^24).
constexpr long long kMostCanvasPixels = 7680LL * 4320;
constexpr int kMostCanvasSide = 16384;

// The canvas for a viewport of viewportWidth × viewportHeight screen pixels on a screen of
// screenWidth × screenHeight (0 where unknown): the viewport's own size, except that the frame it
// holds is never drawn larger than the frameWidth × frameHeight frame fitted to the whole screen
// (a page in a frame larger than the screen shows only a part of it), and the canvas keeps to
// kMostCanvasPixels and kMostCanvasSide. A smaller canvas keeps the viewport's shape; the page
// stretches it over the viewport. At least 1 × 1.
CanvasSize PageCanvasSize(int frameWidth, int frameHeight, int viewportWidth, int viewportHeight,
                          int screenWidth, int screenHeight);

}  // namespace window
