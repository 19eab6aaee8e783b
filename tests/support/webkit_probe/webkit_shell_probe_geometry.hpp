#pragma once
// The WebKit shell probe's pieces shared between its files.

#include <atomic>
#include <string>

#include "platform/linux/webkit_shell.hpp"

namespace ql::webkit_probe {

// Prints one line on the standard output, whole, from any thread.
void probe_print(const std::string& line);

// Once the page has reported, sizes, moves and centres the "main" window and
// gives it a minimum size through the shell, reads its monitors, flags and
// pointer, and prints "[probe] geometry <json>" with what came back.
void run_probe_geometry(platform::WebKitShell& shell, const std::atomic<bool>& reported, const std::atomic<bool>& stop);

}  // namespace ql::webkit_probe
