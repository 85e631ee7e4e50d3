// The program's entry in a web page: hands control to the page's windowing layer, naming frmMain as
// the window to create.
#include <memory>

#include "app/frm_main.h"
#include "platform/window/web/page_host.h"

int main() {
    return window::RunOnPage("lesson01", [](window::FormHost& host) {
        return std::make_unique<frmMain>(host, window::SoftwarePlatform());
    });
}
