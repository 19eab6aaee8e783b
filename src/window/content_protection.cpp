#define QL_LOG_TARGET "quillory_recorder_lib::window"
#include "window/content_protection.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"

namespace ql::window {

bool get_content_protected() { return true; }

Result<void> set_content_protected(platform::Shell& shell, bool protect) {
  QL_INFO("[Window]", "Setting content protection to: {}", protect);
  for (const char* label : kContentProtectedWindows) {
    if (!shell.has_window(label)) continue;
    if (auto set = shell.set_content_protected(label, protect); !set)
      return fail(fmt::format("Failed to set content protection on {}: {}", label, set.error().message));
    QL_INFO("[Window]", "Set content protection={} on window: {}", protect, label);
  }
  return {};
}

}  // namespace ql::window
