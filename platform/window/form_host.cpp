// Running a form: the outcome of its Load handler becomes the exit status.
#include "platform/window/form_host.h"

#include <cstdio>
#include <exception>

namespace window {

int RunForm(FormHost&, Form& form, const std::string& program) {
    try {
        form.Load();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        return 2;
    }
    const std::string failure = form.SetupFailure();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.c_str());
        return 1;
    }
    return 0;
}

}  // namespace window
