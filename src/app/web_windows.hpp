#pragma once
// The desktop host's windows as the configuration describes them.

#include <string_view>

#include "config/application_context.hpp"
#include "platform/shell.hpp"

namespace ql::app {

// A configured window ("main") as the WebKitGTK shell creates it.
platform::WindowSpec web_window_spec(const config::WindowConfig& window);

// "dashboard" and "dictation" as the shell creates them when first asked
// for (hidden: the caller shows them).
platform::WindowSpec host_window_spec(std::string_view label);

// Creates "dashboard" or "dictation" unless it exists. Windows are made on
// demand: a web view that is never shown costs tens of megabytes.
Result<void> ensure_host_window(platform::Shell& shell, std::string_view label);

}  // namespace ql::app
