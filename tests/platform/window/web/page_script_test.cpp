// The page's script from its address, by the capture tool's rules for the same options.
#include "platform/window/web/page_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace window {
namespace {

struct ScriptCase {
    std::string_view parameters;
    std::optional<int> frames;
    std::vector<std::pair<int, std::int16_t>> keys;
    std::optional<std::uint32_t> msPerPass;
};

TEST(PageScript, ReadsTheCaptureToolsTerms) {
    const ScriptCase cases[] = {
        {"", std::nullopt, {}, std::nullopt},
        {"frames=90\nms-per-pass=16\nkey=40:50\nkey=41:51", 90, {{40, 50}, {41, 51}}, 16},
        // Names of the server's own are left alone; a later value of a name replaces the earlier.
        {"utm_source=feed\nframes=3\nv", 3, {}, std::nullopt},
        {"frames=3\nframes=5", 5, {}, std::nullopt},
        // The ends of each range.
        {"frames=2147483647\nms-per-pass=4294967295\nkey=1:-32768\nkey=2:32767", 2147483647,
         {{1, -32768}, {2, 32767}}, 4294967295u},
        {"ms-per-pass=0", std::nullopt, {}, 0u},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.parameters);
        const std::optional<PageScript> script = ParsePageScript(c.parameters);
        ASSERT_TRUE(script.has_value());
        EXPECT_EQ(script->frames, c.frames);
        EXPECT_EQ(script->keys, c.keys);
        EXPECT_EQ(script->msPerPass, c.msPerPass);
    }
}

TEST(PageScript, RefusesWhatTheCaptureToolRefuses) {
    const std::string_view bad[] = {
        "frames=0", "frames=-1", "frames=", "frames", "frames=1x", "frames= 1", "frames=2147483648",
        "key=40", "key=0:50", "key=40:32768", "key=:50", "key=40:", "key=40:50:51",
        "ms-per-pass=-1", "ms-per-pass=4294967296", "ms-per-pass=",
        "frames=90\nkey=oops",
    };
    for (const std::string_view parameters : bad) {
        EXPECT_FALSE(ParsePageScript(parameters).has_value()) << parameters;
    }
}

}  // namespace
}  // namespace window
