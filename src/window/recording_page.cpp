#define QL_LOG_TARGET "quillory_recorder_lib::window"
#include "window/recording_page.hpp"

#include <mutex>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "window/labels.hpp"
#include "window/placement.hpp"

namespace ql::window {
namespace {

// The dashboard's bounds; none when it is missing or cannot be measured
// (logged as "[RecordingPage] {failure}: {error}").
std::optional<WindowLayout> measure_dashboard(platform::Shell& shell, std::string_view failure) {
  if (!shell.has_window(kDashboardWindow)) return std::nullopt;
  auto layout = capture_window_layout(shell, kDashboardWindow);
  if (!layout) {
    QL_WARN("[RecordingPage]", "{}: {}", failure, layout.error().message);
    return std::nullopt;
  }
  return *layout;
}

Result<void> create_hidden_full_dashboard(platform::Shell& shell) {
  return create_dashboard_window(shell, kDashboardSize.width, kDashboardSize.height, kDashboardMinSize.width,
                                 kDashboardMinSize.height, /*visible=*/false);
}

// Makes the dashboard compact and keeps its bounds before (`previous`) and
// after. REQUIRES: the slot's lock held and no state kept.
Result<void> make_dashboard_compact(platform::Shell& shell, RecordingPageLayoutSlot& slot,
                                    std::optional<std::string> recording_id, std::optional<WindowLayout> previous) {
  slot.state = RecordingPageLayoutState{std::move(recording_id), previous, std::nullopt};
  if (auto fitted = fit_recording_page(shell, kDashboardWindow); !fitted) {
    slot.state.reset();
    return std::unexpected(fitted.error());
  }
  auto compact = capture_window_layout(shell, kDashboardWindow);
  if (compact) {
    slot.state->compact_layout = *compact;
    return {};
  }
  const std::string text = fmt::format("Failed to track the compact recording layout: {}", compact.error().message);
  auto restored = apply_window_layout(shell, kDashboardWindow, previous);
  if (restored) {
    slot.state.reset();
    return fail(text);
  }
  // The dashboard is neither compact as measured nor back as it was: the
  // kept bounds are the only way back to the old ones.
  QL_ERROR("[RecordingPage]", "{}; failed to restore the previous layout: {}", text, restored.error().message);
  return fail(fmt::format("{}; failed to restore the previous layout: {}", text, restored.error().message));
}

}  // namespace

Result<void> open_recording_page_window(platform::Shell& shell, std::optional<bool> focus,
                                        std::optional<std::string> recording_id, std::optional<bool> compact) {
  const bool existed = shell.has_window(kDashboardWindow);
  const auto measured =
      measure_dashboard(shell, "Failed to snapshot dashboard layout; preserving current bounds");
  // A maximized or full-screen dashboard is what the user chose for it: it
  // is not shrunk.
  const bool make_compact =
      compact.value_or(false) && (!existed || (measured && !measured->maximized && !measured->fullscreen));

  auto& slot = recording_page_layout();
  if (!make_compact) {
    if (!existed) {
      QL_TRY(create_hidden_full_dashboard(shell));
      QL_TRY(shell.center(kDashboardWindow));
    }
    std::lock_guard lock(slot.mutex);
    if (slot.state && recording_id) slot.state->recording_id = std::move(recording_id);
  } else {
    if (!existed)
      QL_TRY(create_dashboard_window(shell, kRecordingPageSize.width, kRecordingPageSize.height,
                                     kRecordingPageMinSize.width, kRecordingPageMinSize.height, /*visible=*/false));
    std::lock_guard lock(slot.mutex);
    if (slot.state) {
      // Already compact for a recording: only the recording changes.
      if (recording_id) slot.state->recording_id = std::move(recording_id);
    } else {
      QL_TRY(make_dashboard_compact(shell, slot, std::move(recording_id), measured));
    }
  }

  QL_TRY(shell.show(kDashboardWindow));
  if (focus.value_or(true)) QL_TRY(shell.set_focus(kDashboardWindow));
  return {};
}

Result<bool> restore_dashboard_after_recording(platform::Shell& shell, std::optional<std::string> recording_id) {
  auto& slot = recording_page_layout();
  std::lock_guard lock(slot.mutex);

  const bool existed = shell.has_window(kDashboardWindow);
  const auto current = measure_dashboard(shell, "Failed to inspect the current dashboard layout; preserving it");
  const bool unmeasured = existed && !current;

  auto decision = take_restorable_layout(slot.state, recording_id, current);
  if (std::holds_alternative<NotApplicable>(decision)) return false;
  if (std::holds_alternative<ChangedByUser>(decision) || unmeasured) {
    // The user put the page somewhere (or it cannot be told): leave it.
    slot.state.reset();
    return true;
  }
  const auto& previous = std::get<std::optional<WindowLayout>>(decision);
  if (!existed) QL_TRY(create_hidden_full_dashboard(shell));
  QL_TRY(apply_window_layout(shell, kDashboardWindow, previous));
  slot.state.reset();
  return true;
}

}  // namespace ql::window
