// The program's entry: hands control to the windowing layer, naming frmMain as the window to create.
#include <csignal>
#include <memory>

#include "app/frm_main.h"
#include "platform/window/sdl/sdl_host.h"

int main() {
    // First, so that a request to end at any moment gets the documented status.
    window::CatchEndRequests();
    // An error line written into a pipe whose reader has gone fails quietly, so the exit status stays
    // the documented one rather than death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    return window::RunOnDisplay("lesson01", [](window::FormHost& host) {
        return std::make_unique<frmMain>(host, window::SoftwarePlatform());
    });
}
