// The canvas's size: the viewport's, scaled down as a whole where the screen or the browser's
// limits bind.
#include "platform/window/web/page_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/window/frame_scaler.h"

namespace window {
namespace {

// The largest r with r × r <= n.
std::int64_t SquareRoot(std::int64_t n) {
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (root * root > n) --root;
    while ((root + 1) * (root + 1) <= n) ++root;
    return root;
}

}  // namespace

CanvasSize PageCanvasSize(int frameWidth, int frameHeight, int viewportWidth, int viewportHeight,
                          int screenWidth, int screenHeight) {
    std::int64_t width = std::max(viewportWidth, 1), height = std::max(viewportHeight, 1);
    // Each step scales both sides by one factor, rounded down, so the shape stays and no limit
    // is passed.
    const auto scaleBy = [&](std::int64_t to, std::int64_t from) {
        width = std::max<std::int64_t>(1, width * to / from);
        height = std::max<std::int64_t>(1, height * to / from);
    };
    const FrameRect onViewport =
        FitFrame(frameWidth, frameHeight, static_cast<int>(width), static_cast<int>(height));
    const FrameRect onScreen = FitFrame(frameWidth, frameHeight, screenWidth, screenHeight);
    if (onScreen.width > 0 && onViewport.width > onScreen.width) {
        scaleBy(onScreen.width, onViewport.width);
    }
    if (width * height > kMostCanvasPixels) {
        // The width w with w × w·height/width ≤ kMostCanvasPixels, in whole numbers so that a
        // square viewport gets the square of the limit exactly.
        const std::int64_t from = width;
        width = std::max<std::int64_t>(1, SquareRoot(kMostCanvasPixels * width / height));
        height = std::max<std::int64_t>(1, height * width / from);
        while (width * height > kMostCanvasPixels) --(width > height ? width : height);
    }
    if (const std::int64_t side = std::max(width, height); side > kMostCanvasSide) {
        scaleBy(kMostCanvasSide, side);
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace window
