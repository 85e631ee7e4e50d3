// The windowing layer on a display, through SDL2: the form's window, its events, and the screen
// that the device presents to.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window/form_host.h"

namespace window {

// From the call on (the program's first statement), SIGINT, SIGTERM and SIGHUP (each unless it was
// ignored when the program started) are requests to end:
// handled as a click at the next dispatch of events, or, before the form runs, as a clean end with
// status 0 and nothing printed. Should the program not get that far within a grace of two seconds
// (stuck in a driver, say), it ends there with status 0.
void CatchEndRequests();

// Opens the form's window on the display (hidden until the form shows it), makes the form with it,
// runs the form (RunForm) and returns the exit status, with the window and SDL torn down on every
// path. Without a display it prints "program: no display: why" on standard error and returns 1;
// program names the lines it prints.
int RunOnDisplay(const std::string& program,
                 std::function<std::unique_ptr<Form>(FormHost&)> makeForm);

}  // namespace window
