// The page's script from its address: each parameter's name and value as they are, read by the
// capture tool's reader; parameters of other names never script the run.
#include "platform/window/web/page_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace window {
namespace {

TEST(PageScript, ReadsTheScriptsParametersAndLeavesOthers) {
    struct Case {
        std::vector<PageParameter> parameters;
        std::optional<int> frames;
        std::vector<ScriptedKey> keys;
        std::optional<std::uint32_t> msPerPass;
    };
    const Case cases[] = {
        {{}, std::nullopt, {}, std::nullopt},
        {{{"frames", "90"}, {"ms-per-pass", "16"}, {"key", "40:50"}, {"key", "41:51"}}, 90,
         {{40, 50}, {41, 51}}, 16},
        // The server's own parameters, whatever they hold: a decoded line break in someone else's
        // name or value is part of it, never a parameter of its own.
        {{{"utm_source", "feed"}, {"frames", "3"}, {"v", ""}}, 3, {}, std::nullopt},
        {{{"utm_content", "a\nframes=3"}}, std::nullopt, {}, std::nullopt},
        {{{"x\nframes", "3"}}, std::nullopt, {}, std::nullopt},
        {{{"note", "hello\nkey=oops"}}, std::nullopt, {}, std::nullopt},
        {{{"frames\n", "3"}, {"key ", "1:50"}}, std::nullopt, {}, std::nullopt},
        // Without frames the run has no last pass.
        {{{"key", "900:50"}}, std::nullopt, {{900, 50}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto script = ReadPageScript(c.parameters);
        ASSERT_TRUE(std::holds_alternative<RunScript>(script)) << std::get<std::string>(script);
        EXPECT_EQ(std::get<RunScript>(script).frames, c.frames);
        EXPECT_EQ(std::get<RunScript>(script).keys, c.keys);
        EXPECT_EQ(std::get<RunScript>(script).msPerPass, c.msPerPass);
    }
}

TEST(PageScript, RefusesWhatTheCaptureToolRefuses) {
    struct Case {
        std::vector<PageParameter> parameters;
        std::string reason;
    };
    const Case cases[] = {
        {{{"frames", "0"}}, "frames=0: not a number from 1"},
        {{{"frames", ""}}, "frames=: not a number from 1"},
        {{{"frames", "2"}, {"key", "5:50"}}, "key=5:50: pass 5 is after the last (frames=2)"},
        {{{"frames", "5"}, {"key", "9:50"}}, "key=9:50: pass 9 is after the last (frames=5)"},
        {{{"frames", "90"}, {"key", "oops"}}, "key=oops: not PASS:CODE"},
        {{{"frames", "3\nframes=4"}}, "frames=3\\nframes=4: not a number from 1"},
        {{{"utm_source", "x"}, {"ms-per-pass", "-1"}},
         "ms-per-pass=-1: not a number from 0 to 4294967295"},
    };
    for (const Case& c : cases) {
        const auto script = ReadPageScript(c.parameters);
        ASSERT_TRUE(std::holds_alternative<std::string>(script)) << c.reason;
        EXPECT_EQ(std::get<std::string>(script), c.reason);
    }
}

}  // namespace
}  // namespace window
