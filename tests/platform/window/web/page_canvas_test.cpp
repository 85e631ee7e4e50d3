// The canvas's size: the viewport's, within what the screen can show of the frame and within the
// browser's canvas limits.
#include "platform/window/web/page_canvas.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace window {
namespace {

struct CanvasCase {
    const char* what;
    int viewportWidth, viewportHeight, screenWidth, screenHeight;
    int width, height;
};

TEST(PageCanvas, KeepsToTheScreenAndTheBrowsersLimits) {
    const CanvasCase cases[] = {
        {"the viewport as it is", 1920, 1080, 1920, 1080, 1920, 1080},
        {"a window wider than its screen, the frame no larger", 3840, 1080, 1920, 1080, 3840, 1080},
        {"no screen known", 1600, 960, 0, 0, 1600, 960},
        {"an empty viewport", 0, 0, 1920, 1080, 1, 1},
        // A viewport larger than its screen: the frame it holds is the frame fitted to the
        // screen (2560 x 1920 here), the shape kept.
        {"a giant viewport on a smaller screen", 23200, 23200, 2560, 1920, 2560, 2560},
        {"a tall viewport on a smaller screen", 1000, 4000, 640, 480, 640, 2560},
        // The area: 5760 x 5760 is 7680 x 4320, at the frame's 9 times.
        {"a giant square viewport on a giant screen", 23200, 23200, 23200, 23200, 5760, 5760},
        {"a giant wide viewport", 40000, 10000, 40000, 10000, 11520, 2880},
        {"a band wider than a canvas side", 40000, 100, 40000, 100, 16384, 40},
    };
    for (const CanvasCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CanvasSize size = PageCanvasSize(640, 480, c.viewportWidth, c.viewportHeight,
                                               c.screenWidth, c.screenHeight);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_LE(std::int64_t{size.width} * size.height, kMostCanvasPixels);
        EXPECT_LE(size.width, kMostCanvasSide);
        EXPECT_LE(size.height, kMostCanvasSide);
    }
}

}  // namespace
}  // namespace window
