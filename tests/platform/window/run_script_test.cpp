// The one reader of a run's script, for the capture tool's command line and the page's address:
// the same numbers and ranges, the same refusals, each naming the option as it is written there.
#include "platform/window/run_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace window {
namespace {

using Options = std::vector<std::pair<std::string_view, std::string_view>>;

// Reads options in order, then finishes with framesByDefault; the first reason, or empty.
std::string ReadAll(RunScriptReader& reader, const Options& options,
                    std::optional<int> framesByDefault) {
    for (const auto& [name, value] : options) {
        if (std::string bad = reader.Read(name, value); !bad.empty()) return bad;
    }
    return reader.Finish(framesByDefault);
}

TEST(RunScriptReader, ReadsTheScriptsOptions) {
    struct Case {
        Options options;
        std::optional<int> frames;
        std::vector<ScriptedKey> keys;
        std::optional<std::uint32_t> msPerPass;
    };
    const Case cases[] = {
        {{}, std::nullopt, {}, std::nullopt},
        {{{"frames", "90"}, {"ms-per-pass", "16"}, {"key", "40:50"}, {"key", "41:51"}},
         90, {{40, 50}, {41, 51}}, 16},
        // A later frames or ms-per-pass replaces the earlier; keys add up, in order.
        {{{"frames", "3"}, {"frames", "5"}, {"key", "5:49"}, {"key", "2:49"}}, 5, {{5, 49}, {2, 49}},
         std::nullopt},
        // The ends of each range.
        {{{"frames", "2147483647"}, {"ms-per-pass", "4294967295"}, {"key", "1:-32768"},
          {"key", "2:32767"}},
         2147483647, {{1, -32768}, {2, 32767}}, 4294967295u},
        {{{"ms-per-pass", "0"}}, std::nullopt, {}, 0u},
        {{{"key", "1:50"}}, std::nullopt, {{1, 50}}, std::nullopt},
    };
    for (const Case& c : cases) {
        RunScriptReader reader(ScriptSpelling::kAddress);
        EXPECT_EQ(ReadAll(reader, c.options, std::nullopt), "");
        EXPECT_EQ(reader.Script().frames, c.frames);
        EXPECT_EQ(reader.Script().keys, c.keys);
        EXPECT_EQ(reader.Script().msPerPass, c.msPerPass);
    }
}

TEST(RunScriptReader, RefusesABadValueNamingTheOptionAsWritten) {
    struct Case {
        Options options;
        std::string_view commandLine;  // the capture tool's reason
        std::string_view address;      // the page's
    };
    const Case cases[] = {
        {{{"frames", "0"}}, "--frames 0: not a number from 1", "frames=0: not a number from 1"},
        {{{"frames", "-1"}}, "--frames -1: not a number from 1", "frames=-1: not a number from 1"},
        {{{"frames", ""}}, "--frames : not a number from 1", "frames=: not a number from 1"},
        {{{"frames", "1x"}}, "--frames 1x: not a number from 1", "frames=1x: not a number from 1"},
        {{{"frames", " 1"}}, "--frames  1: not a number from 1", "frames= 1: not a number from 1"},
        {{{"frames", "+1"}}, "--frames +1: not a number from 1", "frames=+1: not a number from 1"},
        {{{"frames", "2147483648"}}, "--frames 2147483648: not a number from 1",
         "frames=2147483648: not a number from 1"},
        // A value holding a line break is one value, shown on one line.
        {{{"frames", "3\nframes=4"}}, "--frames 3\\nframes=4: not a number from 1",
         "frames=3\\nframes=4: not a number from 1"},
        {{{"key", "40"}}, "--key 40: not PASS:CODE", "key=40: not PASS:CODE"},
        {{{"key", "oops"}}, "--key oops: not PASS:CODE", "key=oops: not PASS:CODE"},
        {{{"key", "0:50"}}, "--key 0:50: the pass is not a number from 1",
         "key=0:50: the pass is not a number from 1"},
        {{{"key", ":50"}}, "--key :50: the pass is not a number from 1",
         "key=:50: the pass is not a number from 1"},
        {{{"key", "40:"}}, "--key 40:: the code is not a number from -32768 to 32767",
         "key=40:: the code is not a number from -32768 to 32767"},
        {{{"key", "40:32768"}}, "--key 40:32768: the code is not a number from -32768 to 32767",
         "key=40:32768: the code is not a number from -32768 to 32767"},
        {{{"key", "40:50:51"}}, "--key 40:50:51: the code is not a number from -32768 to 32767",
         "key=40:50:51: the code is not a number from -32768 to 32767"},
        {{{"ms-per-pass", "-1"}}, "--ms-per-pass -1: not a number from 0 to 4294967295",
         "ms-per-pass=-1: not a number from 0 to 4294967295"},
        {{{"ms-per-pass", "4294967296"}}, "--ms-per-pass 4294967296: not a number from 0 to 4294967295",
         "ms-per-pass=4294967296: not a number from 0 to 4294967295"},
        // The first bad one in the order given.
        {{{"frames", "90"}, {"key", "oops"}, {"frames", "x"}}, "--key oops: not PASS:CODE",
         "key=oops: not PASS:CODE"},
        // A key whose pass the click of the last pass ends before it comes.
        {{{"frames", "2"}, {"key", "5:50"}}, "--key 5:50: pass 5 is after the last (--frames 2)",
         "key=5:50: pass 5 is after the last (frames=2)"},
        {{{"key", "9:50"}, {"frames", "5"}}, "--key 9:50: pass 9 is after the last (--frames 5)",
         "key=9:50: pass 9 is after the last (frames=5)"},
        {{{"frames", "4"}, {"key", "4:50"}, {"key", "6:49"}, {"key", "7:49"}},
         "--key 6:49: pass 6 is after the last (--frames 4)",
         "key=6:49: pass 6 is after the last (frames=4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        RunScriptReader commandLine(ScriptSpelling::kCommandLine);
        EXPECT_EQ(ReadAll(commandLine, c.options, 1), c.commandLine);
        RunScriptReader address(ScriptSpelling::kAddress);
        EXPECT_EQ(ReadAll(address, c.options, std::nullopt), c.address);
    }
}

// Without frames, the capture tool's default of one pass is the last; the page, which then runs
// until a real click, has none.
TEST(RunScriptReader, TheLastPassWithoutFramesIsTheCallersDefault) {
    RunScriptReader commandLine(ScriptSpelling::kCommandLine);
    EXPECT_EQ(ReadAll(commandLine, {{"key", "2:49"}}, 1),
              "--key 2:49: pass 2 is after the last (--frames 1)");
    RunScriptReader address(ScriptSpelling::kAddress);
    EXPECT_EQ(ReadAll(address, {{"key", "2:49"}}, std::nullopt), "");
}

// A further option of the form PASS:REST (the capture tool's shots) is held to the last pass
// after the keys.
TEST(RunScriptReader, FurtherPassesAreHeldToTheLastAfterTheKeys) {
    RunScriptReader reader(ScriptSpelling::kCommandLine);
    int pass = 0;
    std::string_view rest;
    EXPECT_EQ(reader.ReadPass("shot", "a.png", "PASS:FILE.png", &pass, &rest),
              "--shot a.png: not PASS:FILE.png");
    EXPECT_EQ(reader.ReadPass("shot", "3:later.png", "PASS:FILE.png", &pass, &rest), "");
    EXPECT_EQ(pass, 3);
    EXPECT_EQ(rest, "later.png");
    EXPECT_EQ(reader.Read("frames", "2"), "");
    EXPECT_EQ(reader.Finish(1), "--shot 3:later.png: pass 3 is after the last (--frames 2)");
    EXPECT_EQ(reader.Read("key", "4:49"), "");
    EXPECT_EQ(reader.Finish(1), "--key 4:49: pass 4 is after the last (--frames 2)");
}

TEST(RunScriptReader, OnlyTheScriptsNamesAreRead) {
    for (const std::string_view name : {"frames", "key", "ms-per-pass"}) {
        EXPECT_TRUE(RunScriptReader::Reads(name)) << name;
    }
    for (const std::string_view name : {"", "shot", "help", "--frames", "Frames", "frames ",
                                        "x\nframes", "utm_content"}) {
        EXPECT_FALSE(RunScriptReader::Reads(name)) << name;
    }
}

TEST(ShownOnOneLine, ControlCharactersAreEscapes) {
    EXPECT_EQ(ShownOnOneLine("a\nb\tc\rd\x1b" "e\x7f" "é"), "a\\nb\\tc\\rd\\x1be\\x7fé");
    EXPECT_EQ(ShownOnOneLine(std::string_view("a\0b", 3)), "a\\x00b");
}

}  // namespace
}  // namespace window
