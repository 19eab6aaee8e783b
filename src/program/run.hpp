#pragma once
// The process entry's one call: installs the logger, logs the build line,
// registers the shell's facilities in their order, installs the setup step,
// the command handler and the window-event listener, builds the built-in
// configuration on a thread of its own, builds the application (running
// the setup step) and runs the event loop until the program ends.
//
// With a display it opens real windows (GTK and WebKitGTK) and a tray icon.
// With --headless (or --test-bridge) it runs on the simulated shell
// instead: window operations and front-end events are printed on standard
// output, and tray items can be chosen by typing their id on standard input
// ("quit", "toggle_window", ...). Ctrl+C ends it as a quit would.

#include <string>
#include <vector>

#include "platform/app_handle.hpp"

namespace ql::program {

// Shows and focuses "main" in the running copy when the program is started
// again; the second start's arguments and folder are not used.
void focus_main_window_on_second_instance(platform::AppHandle& app, const std::vector<std::string>& args,
                                          const std::string& cwd);

// Runs the program with its command line (program path first) and returns
// the process's exit code: 0 after a quit, 0 for a second start handed to
// the running copy (decided before any toolkit starts), 4 for a start
// whose running copy does not answer, 2 without a display, 101 when the
// configuration cannot be built, non-zero when start-up fails. A restart replaces the process (exec) and does not
// return.
int run(int argc, char** argv);

}  // namespace ql::program
