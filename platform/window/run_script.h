// A scripted run in the capture tool's terms (the pass of the click, key releases at passes, the
// clock's step), and the one reader of them for the capture tool's command line and the page's
// address: the same numbers, the same ranges, the same refusals, in the same words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace window {

struct ScriptedKey {
    int pass = 0;
    std::int16_t code = 0;  // a virtual-key code

    bool operator==(const ScriptedKey&) const = default;
};

// After `frames` passes (a click in the dispatch step of that pass) the run ends with that frame
// shown; each key is a KeyUp in the dispatch step of its pass; msPerPass, when given, is the tick
// count's step per pass from 1000000. Where frames is not given, the capture tool takes 1 and the
// page runs until a real click.
struct RunScript {
    std::optional<int> frames;
    std::vector<ScriptedKey> keys;
    std::optional<std::uint32_t> msPerPass;
};

// How an option is written in a message: "--frames 2" on a command line, "frames=2" in an address.
enum class ScriptSpelling { kCommandLine, kAddress };

// Reads the options of a script one at a time, in the order given; each bad one is refused with a
// reason that names it ("--frames x: not a number from 1"). A later frames or ms-per-pass replaces
// an earlier; keys add up.
class RunScriptReader {
public:
    explicit RunScriptReader(ScriptSpelling spelling) : spelling_(spelling) {}

    // Whether name is one of the script's options: frames, key, ms-per-pass (without dashes).
    static bool Reads(std::string_view name);

    // The value of option name (one that Reads) into the script; the reason it is bad, or empty.
    std::string Read(std::string_view name, std::string_view value);

    // A further option of the form PASS:REST (the capture tool's shots): the pass into *pass, the
    // rest into *rest, the pass held to the last one as the keys' are (by Finish); form names the
    // option's form in the reason ("not PASS:FILE.png"). The reason it is bad, or empty.
    std::string ReadPass(std::string_view name, std::string_view value, std::string_view form,
                         int* pass, std::string_view* rest);

    // Once every option is read: the reason when a key or a further option names a pass after the
    // last, which the click of pass frames (framesByDefault where none was given; none: no last)
    // ends before it comes; or empty. The keys are checked first, then the further options, each in
    // the order given.
    std::string Finish(std::optional<int> framesByDefault) const;

    // The option as it is written, control characters shown as escapes, and ": ", for a reason.
    std::string Named(std::string_view name, std::string_view value) const;

    const RunScript& Script() const { return script_; }

private:
    ScriptSpelling spelling_;
    RunScript script_;
    // Each key's and each further option's pass, with the option as named, in the order given.
    std::vector<std::pair<int, std::string>> keyPasses_, furtherPasses_;
};

// text as one line of a message: control characters as C escapes (\n, \t, \x1b), so a name
// holding a newline cannot split its line or fake another.
std::string ShownOnOneLine(std::string_view text);

}  // namespace window
