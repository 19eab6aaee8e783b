#pragma once
// The desktop host's windows as the configuration describes them.

#include <string_view>

#include "config/application_context.hpp"
#include "platform/linux/webkit_shell.hpp"

namespace ql::app {

// A configured window ("main") as the WebKitGTK shell creates it.
platform::WebWindowSpec web_window_spec(const config::WindowConfig& window);

// The hidden windows the host keeps beside "main" ("dashboard",
// "dictation") until the window commands create windows on demand.
platform::WebWindowSpec host_window_spec(std::string_view label);

}  // namespace ql::app
