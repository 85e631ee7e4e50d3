// How a form's run becomes the exit status and the one line on standard error, and how a display
// lost under the run takes precedence over whatever the form made of it.
#include "platform/window/form_host.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace window {
namespace {

enum class Outcome { kNormalEnd, kSetupFailure, kLoopError };

class ScriptedForm final : public Form {
public:
    explicit ScriptedForm(Outcome outcome) : outcome_(outcome) {}
    void Load() override {
        if (outcome_ == Outcome::kLoopError) throw std::runtime_error("SetTransform: the call failed");
    }
    void Click() override {}
    void KeyUp(std::int16_t, std::int16_t) override {}
    std::string SetupFailure() const override {
        return outcome_ == Outcome::kSetupFailure ? "texture.bmp: no such file" : "";
    }

private:
    Outcome outcome_;
};

class HostWithDisplay final : public FormHost {
public:
    explicit HostWithDisplay(std::string lost) : lost_(std::move(lost)) {}
    void Show() override {}
    void DispatchEvents() override {}
    void Unload() override {}
    void End() override {}
    HWND hWnd() override { return 1; }
    std::string ExecutableDirectory() override { return "."; }
    std::uint32_t GetTickCount() override { return 0; }
    std::string DisplayLost() override { return lost_; }

private:
    std::string lost_;
};

struct RunCase {
    Outcome outcome;
    const char* lost;  // what the host says of its display
    int status;
    const char* line;  // all that is printed; empty for nothing
};

TEST(RunFormTest, TheOutcomeGivesTheStatusAndALostDisplayOverridesIt) {
    const char* lost = "display wayland-1: connection lost";
    const RunCase cases[] = {
        {Outcome::kNormalEnd, "", 0, ""},
        {Outcome::kSetupFailure, "", 1, "lesson01: texture.bmp: no such file\n"},
        {Outcome::kLoopError, "", 2, "lesson01: SetTransform: the call failed\n"},
        // SDL turns a lost connection into a request to end; set-up fails on a dead one; a call
        // in the loop fails on it: each is the loss, the loop's error.
        {Outcome::kNormalEnd, lost, 2, "lesson01: display wayland-1: connection lost\n"},
        {Outcome::kSetupFailure, lost, 2, "lesson01: display wayland-1: connection lost\n"},
        {Outcome::kLoopError, lost, 2, "lesson01: display wayland-1: connection lost\n"},
    };
    for (const RunCase& c : cases) {
        ScriptedForm form(c.outcome);
        HostWithDisplay host(c.lost);
        testing::internal::CaptureStderr();
        const int status = RunForm(host, form, "lesson01");
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string which =
            "outcome " + std::to_string(static_cast<int>(c.outcome)) + ", lost \"" + c.lost + '"';
        EXPECT_EQ(status, c.status) << which;
        EXPECT_EQ(printed, c.line) << which;
    }
}

}  // namespace
}  // namespace window
