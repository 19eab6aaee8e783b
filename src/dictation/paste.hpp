#pragma once
// Putting dictated text on the clipboard and pasting it into the
// application the user was working in: focus its window, then type Ctrl+V.
// The text always stays on the clipboard, so whatever fails after that the
// user can still paste by hand, and the error texts say so.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/frontmost_app.hpp"
#include "platform/clipboard.hpp"
#include "platform/synthetic_keyboard.hpp"

namespace ql::dictation {

inline constexpr std::string_view kNoPasteTarget =
    "Could not find the app to paste into; the text is on your clipboard";
// "{}": the target's name.
inline constexpr std::string_view kPasteFocusFailed = "Could not focus {}; the text is on your clipboard";
// "{}/{}": the events the system took, of 4.
inline constexpr std::string_view kPasteKeysFailed = "Failed to send Ctrl+V to target window (sent {}/{})";
// The focused window settles before the keys arrive.
inline constexpr std::chrono::milliseconds kPasteSettleDelay{90};

// Replaces the clipboard's contents with `text` through `clipboard` (none:
// the session has no clipboard), asking clipboard managers to keep dictated
// text out of their history. Error: "Failed to set clipboard:
// <description>". Blocks briefly (the clipboard owner's answer).
Result<void> copy_text_to_clipboard(platform::Clipboard* clipboard, std::string text);

// The front end's "appName": trimmed of Unicode white space and Unicode
// lower-cased; none when absent or blank.
std::optional<std::string> paste_target_name(const std::optional<std::string>& app_name);

// The application to paste into: the one in front now (never this program)
// when it is named by the target name or no name is given, else the
// tracker's last record under the same rule; none otherwise. Blocks for a
// few round trips to the display.
std::optional<FrontmostApp> resolve_paste_target(const DictationServices& services,
                                                 const std::optional<std::string>& app_name);

// Types Ctrl+V. Error: kPasteKeysFailed with the events taken and 4.
Result<void> send_ctrl_v(platform::SyntheticKeyboard& keyboard);

// The command: blank text does nothing. Otherwise the trimmed text goes on
// the clipboard; then the target is resolved, checked to still belong to
// the process it was seen with, focused, and after kPasteSettleDelay (the
// runtime's clock) sent Ctrl+V. Errors: the clipboard's; kNoPasteTarget;
// kPasteFocusFailed; kPasteKeysFailed; in a session that cannot paste into
// other programs (Wayland), that session's text.
Task<Result<void>> paste_text_to_frontmost_app(DictationServices services, std::string text,
                                               std::optional<std::string> app_name);

// The command: `text` on the clipboard as given (not trimmed; empty empties
// it).
Task<Result<void>> set_clipboard_text(DictationServices services, std::string text);

}  // namespace ql::dictation
