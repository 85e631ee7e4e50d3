// The program's entry: hands control to the windowing layer, naming frmMain as the window to create.
#include <memory>

#include "app/frm_main.h"
#include "platform/window/sdl_host.h"

int main() {
    return window::RunOnDisplay("lesson01", [](window::FormHost& host) {
        return std::make_unique<frmMain>(host, window::SoftwarePlatform());
    });
}
