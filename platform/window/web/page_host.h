// The windowing layer in a web page: the form's canvas, its events, its clock, and the screen the
// device presents to, on the page's script (page.js) beside it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window/form_host.h"

namespace window {

// Fetches texture.bmp from beside the page, makes the form with the page's host, runs it
// (RunForm) on the browser's animation frames and returns the exit status, which the page shows
// with the line the run printed; program names the lines it prints.
int RunOnPage(const std::string& program, std::function<std::unique_ptr<Form>(FormHost&)> makeForm);

}  // namespace window
