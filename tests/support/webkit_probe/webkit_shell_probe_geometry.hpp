#pragma once
// The WebKit shell probe's geometry page, in a file of its own.

#include <atomic>
#include <string>

#include "platform/linux/webkit_shell.hpp"
#include "probe_print.hpp"

namespace ql::webkit_probe {

// Once the page has reported, sizes, moves and centres the "main" window and
// gives it a minimum size through the shell, reads its monitors, flags and
// pointer, and prints "[probe] geometry <json>" with what came back.
void run_probe_geometry(platform::WebKitShell& shell, const std::atomic<bool>& reported, const std::atomic<bool>& stop);

}  // namespace ql::webkit_probe
