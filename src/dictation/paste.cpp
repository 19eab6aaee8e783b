// Pastes by way of the clipboard: the text is copied first, then a target window is chosen,
// checked, focused and sent the paste shortcut. Each step returns early on failure, so no keys are
// typed unless the focus call succeeded. Calls into the desktop go through run_blocking, which
// keeps them off the awaiting coroutine, and the lambdas own copies of what they use.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::paste"
#include "dictation/paste.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/display_session.hpp"

namespace ql::dictation {
namespace {

constexpr const char* kNoClipboard = "no clipboard is available in this session";

// The target still shows the window of the process it was seen with: a
// window that closed, or whose handle now belongs to another program, is
// not pasted into.
bool paste_target_still_there(platform::DesktopWindows& windows, const FrontmostApp& target) {
  // Window handles can be reused. A window recorded with process 100 whose handle now answers 200
  // is refused, as is one with no owner to report.
  auto owner = windows.window_process_id(target.window);
  return owner && *owner == target.process_id;
}

// Three outcomes matter to the caller: not known gives kNoPasteTarget, known but not focused gives
// kPasteFocusFailed, and both true lets the paste go on.
struct PasteFocus {
  bool known = false;    // the window still belongs to the process
  bool focused = false;
  std::string detail;    // why not, for the log
};

PasteFocus focus_paste_target(platform::DesktopWindows& windows, const FrontmostApp& target) {
  PasteFocus out;
  // A zero handle means no window was recorded, so the system is not asked about it.
  if (target.window == 0 || !paste_target_still_there(windows, target)) return out;
  out.known = true;
  auto focused = windows.focus_window(target.window);
  out.focused = focused.has_value();
  if (!focused) out.detail = focused.error().message;
  return out;
}

}  // namespace

Result<void> copy_text_to_clipboard(platform::Clipboard* clipboard, std::string text) {
  if (!clipboard) return fail(fmt::format("Failed to set clipboard: {}", kNoClipboard));
  platform::ClipboardWriteOptions options;
  options.exclude_from_history = true;
  if (auto set = clipboard->set_text(std::move(text), options); !set)
    return fail(fmt::format("Failed to set clipboard: {}", set.error().message));
  return {};
}

std::optional<std::string> paste_target_name(const std::optional<std::string>& app_name) {
  if (!app_name) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(*app_name);
  if (trimmed.empty()) return std::nullopt;
  // Lower-cased here because matches_target is given the name in this form; " Notepad " becomes
  // "notepad".
  return text::unicode_lower(trimmed);
}

std::optional<FrontmostApp> resolve_paste_target(const DictationServices& services,
                                                 const std::optional<std::string>& app_name) {
  const auto target = paste_target_name(app_name);
  // Without a target name every candidate passes, so the application in front wins whenever there
  // is one.
  auto named = [&](const FrontmostApp& candidate) { return !target || candidate.matches_target(*target); };
  if (auto current = frontmost_app_info(services); current && named(*current)) return current;
  auto last = services.frontmost->last();
  if (last && named(*last)) return last;
  return std::nullopt;
}

Result<void> send_ctrl_v(platform::SyntheticKeyboard& keyboard) {
  const unsigned sent = keyboard.send_paste_shortcut();
  // A partial send counts as a failure: 2 of the 4 events taken gives "(sent 2/4)".
  if (sent == platform::kPasteShortcutEvents) return {};
  return fail(fmt::format(fmt::runtime(kPasteKeysFailed), sent, platform::kPasteShortcutEvents));
}

// The parameters are taken by value because the coroutine frame must own them across its
// suspensions; `trimmed` below is a view into `text`.
Task<Result<void>> paste_text_to_frontmost_app(DictationServices services, std::string text,
                                               std::optional<std::string> app_name) {
  Runtime& runtime = services.runtime;
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) co_return Result<void>{};
  auto copied =
      co_await run_blocking(runtime, [clipboard = services.desktop.clipboard, t = std::string(trimmed)]() mutable {
        return copy_text_to_clipboard(clipboard.get(), std::move(t));
      });
  // Without a successful copy, Ctrl+V would paste whatever the clipboard held before, so nothing
  // further is tried.
  if (!copied) co_return copied;

  auto windows = services.desktop.windows;
  // A session that cannot paste may supply its own explanation; kNoPasteTarget is the fallback.
  // The text has been copied by now.
  if (!windows) co_return fail(services.desktop.paste_unavailable.value_or(std::string(kNoPasteTarget)));
  auto target =
      co_await run_blocking(runtime, [services, app_name] { return resolve_paste_target(services, app_name); });
  if (!target) {
    QL_WARN("[Dictation][Paste]", "No non-Quillory target window found for paste");
    co_return fail(std::string(kNoPasteTarget));
  }
  // The ownership check and the focus call share one blocking job, which keeps the gap between
  // them short.
  auto focus = co_await run_blocking(runtime, [windows, t = *target] { return focus_paste_target(*windows, t); });
  if (!focus.known) {
    QL_WARN("[Dictation][Paste]", "Paste target name='{}' pid={} no longer shows window {}", target->name,
            target->process_id, static_cast<std::int64_t>(target->window));
    co_return fail(std::string(kNoPasteTarget));
  }
  QL_INFO("[Dictation][Paste]", "Focus target name='{}' pid={} window={} => {}", target->name, target->process_id,
          static_cast<std::int64_t>(target->window), focus.focused ? "true" : "false");
  if (!focus.focused) {
    QL_WARN("[Dictation][Paste]", "Focus refused: {}", focus.detail);
    co_return fail(fmt::format(fmt::runtime(kPasteFocusFailed), target->name));
  }
  // Typing straight after the focus call could send the keys before the window is ready to take
  // them.
  co_await sleep_for(runtime.clock(), kPasteSettleDelay);
  auto keyboard = services.desktop.keyboard;
  // A missing keyboard is reported as 0 of 4 events sent, by which time the target already has the
  // focus.
  if (!keyboard) co_return fail(fmt::format(fmt::runtime(kPasteKeysFailed), 0, platform::kPasteShortcutEvents));
  co_return co_await run_blocking(runtime, [keyboard] { return send_ctrl_v(*keyboard); });
}

Task<Result<void>> set_clipboard_text(DictationServices services, std::string text) {
  // The lambda is mutable so that it can move the text out, which makes it good for a single run.
  co_return co_await run_blocking(services.runtime,
                                  [clipboard = services.desktop.clipboard, t = std::move(text)]() mutable {
                                    return copy_text_to_clipboard(clipboard.get(), std::move(t));
                                  });
}

}  // namespace ql::dictation
