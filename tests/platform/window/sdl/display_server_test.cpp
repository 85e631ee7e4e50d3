// Which of SDL's video drivers set-up refuses: those that show nothing, whether the user asked for
// one or SDL fell back to it, each with its one line; drivers that draw pass.
#include "platform/window/sdl/display_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace window {
namespace {

struct DriverCase {
    const char* driver;  // the one SDL runs on
    const char* asked;   // SDL_VIDEODRIVER, or null for unset
    const char* line;    // the failure, or empty
};

TEST(DriverFailureTest, DriversThatShowNothingFailWithOneLine) {
    const DriverCase cases[] = {
        {"x11", nullptr, ""},
        {"wayland", "wayland", ""},
        {"x11", "x11,wayland", ""},
        {"dummy", "dummy",
         "display: the \"dummy\" video driver shows nothing; lesson01-capture writes frames without "
         "a display"},
        {"offscreen", "offscreen",
         "display: the \"offscreen\" video driver shows nothing; lesson01-capture writes frames "
         "without a display"},
        {"evdev", "evdev",
         "display: the \"evdev\" video driver shows nothing; lesson01-capture writes frames without "
         "a display"},
        // No display answered and SDL went on to a driver of its own choosing.
        {"offscreen", nullptr,
         "no display: no X11 or Wayland display answered (SDL fell back to its \"offscreen\" "
         "driver, which shows nothing); lesson01-capture writes frames without a display"},
        {"dummy", nullptr,
         "no display: no X11 or Wayland display answered (SDL fell back to its \"dummy\" driver, "
         "which shows nothing); lesson01-capture writes frames without a display"},
    };
    const char* saved = std::getenv("SDL_VIDEODRIVER");
    const std::string restore = saved != nullptr ? saved : "";
    for (const DriverCase& c : cases) {
        if (c.asked != nullptr) {
            setenv("SDL_VIDEODRIVER", c.asked, 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
        }
        EXPECT_EQ(DriverFailure(c.driver), c.line)
            << c.driver << ", asked for " << (c.asked != nullptr ? c.asked : "nothing");
    }
    if (saved != nullptr) {
        setenv("SDL_VIDEODRIVER", restore.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
}

}  // namespace
}  // namespace window
