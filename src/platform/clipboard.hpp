#pragma once
// The desktop's clipboard: replacing its contents with text. On X11 the
// clipboard is a selection that lives only as long as its owner, so the
// Linux backend keeps a thread that owns it and answers the programs that
// paste; tests use SimClipboard.

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::platform {

struct ClipboardWriteOptions {
  // Asks clipboard managers to keep the entry out of their history (the
  // hints KDE's Klipper and CopyQ honour); others ignore it.
  bool exclude_from_history = false;
};

// Descriptions of the clipboard's failures, as the error texts carry them.
inline constexpr std::string_view kClipboardHeldError =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view kClipboardPlaceError =
    "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard";

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Replaces the clipboard's contents with `text` (UTF-8 plain text; an
  // empty text empties it). Returns once the clipboard holds it, or an
  // error describing the failure. Safe for concurrent use; blocks briefly.
  virtual Result<void> set_text(std::string text, ClipboardWriteOptions options) = 0;
};

}  // namespace ql::platform
