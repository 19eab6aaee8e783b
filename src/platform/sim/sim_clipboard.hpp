#pragma once
// SimClipboard: an in-memory clipboard for tests, with the options of the
// last write and failure injection. Safe for concurrent use.

#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.hpp"

namespace ql::platform {

class SimClipboard final : public Clipboard {
 public:
  Result<void> set_text(std::string text, ClipboardWriteOptions options) override;

  // Later writes fail with `description` (nullopt: succeed again); a
  // failed write leaves the contents as they were.
  void fail_with(std::optional<std::string> description);
  // The contents; none until the first successful write.
  std::optional<std::string> text() const;
  // The options of the last successful write.
  ClipboardWriteOptions last_options() const;
  int writes() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::optional<std::string> text_;
  ClipboardWriteOptions options_;
  int writes_ = 0;
};

}  // namespace ql::platform
