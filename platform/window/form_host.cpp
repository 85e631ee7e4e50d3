// Running a form: the outcome of its Load handler becomes the exit status.
#include "platform/window/form_host.h"

#include <cstdio>
#include <exception>

namespace window {

int RunForm(FormHost& host, Form& form, const std::string& program) {
    try {
        form.Load();
    } catch (const std::exception& error) {
        // A set-up or a frame that failed because the display went away says so, not what the
        // dead connection made of the call.
        const std::string lost = host.DisplayLost();
        if (!lost.empty()) return ReportDisplayLost(program.c_str(), lost);
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        return 2;
    }
    if (const std::string lost = host.DisplayLost(); !lost.empty()) {
        return ReportDisplayLost(program.c_str(), lost);
    }
    const std::string failure = form.SetupFailure();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.c_str());
        return 1;
    }
    return 0;
}

int ReportDisplayLost(const char* program, const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    std::fflush(stderr);
    return kDisplayLostStatus;
}

}  // namespace window
