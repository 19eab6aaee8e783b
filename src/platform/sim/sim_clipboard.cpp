/*
 * Holds the last written text, its options and a write count under one mutex.
 */
#include "platform/sim/sim_clipboard.hpp"

namespace ql::platform {

Result<void> SimClipboard::set_text(std::string text, ClipboardWriteOptions options) {
  std::lock_guard lock(mutex_);
  // The failure is copied, not used up, so it hits each write until fail_with clears it, and
  // writes_ counts successes only.
  if (failure_) return fail(*failure_);
  text_ = std::move(text);
  options_ = options;
  ++writes_;
  return {};
}

void SimClipboard::fail_with(std::optional<std::string> description) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(description);
}

std::optional<std::string> SimClipboard::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

ClipboardWriteOptions SimClipboard::last_options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

int SimClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace ql::platform
