#include "window/tray_actions.hpp"

#include <string>
#include <string_view>

#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "window/dashboard_navigation.hpp"
#include "window/presenters.hpp"
#include "window/settings_navigation.hpp"

namespace ql::window {
namespace {

// Built outside the coroutines: the values are kept across a suspension.
nlohmann::json tray_dashboard_tab(std::string_view tab) { return {{"tab", tab}}; }
nlohmann::ordered_json tray_about_checking_updates() {
  nlohmann::ordered_json payload;
  payload["tab"] = "about";
  payload["checkUpdates"] = true;
  return payload;
}

Task<void> tray_open_dashboard_tab(WindowServices window, nlohmann::json navigation) {
  if (auto pending = window.pending_navigation) {
    auto slot = co_await pending->slot.lock();
    *slot = navigation;
  }
  (void)show_dashboard_window(window.shell);
  (void)window.events.emit("navigate-dashboard", navigation);
}

// Waits until the main window's page listens to `event`: the page loads
// for seconds after the program starts, and the tray is there before it.
Task<void> until_main_page_listens(WindowServices window, std::string event) {
  for (auto waited = Duration::zero();; waited += kTrayPageListenPoll) {
    auto listens = window.shell.page_listens("main", event);
    if (!listens || *listens) co_return;
    if (waited >= kTrayPageListenLimit) {
      QL_WARN("[Tray]", "The recorder's page is not listening for {}; sending it all the same", event);
      co_return;
    }
    co_await sleep_for(window.clock(), kTrayPageListenPoll);
  }
}

}  // namespace

Task<void> tray_start_recording(WindowServices window) {
  if (auto shown = show_main_window(window.shell, std::nullopt); !shown)
    QL_WARN("[Tray]", "Failed to reveal recorder before starting: {}", shown.error().message);
  co_await sleep_for(window.clock(), kTrayStartRecordingDelay);
  co_await until_main_page_listens(window, "tray-start-recording");
  if (auto sent = window.events.emit("tray-start-recording", nullptr); !sent)
    QL_ERROR("[Tray]", "Failed to dispatch start recording: {}", sent.error().message);
}

Task<void> tray_stop_recording(WindowServices window) {
  co_await until_main_page_listens(window, "tray-stop-recording");
  if (auto sent = window.events.emit("tray-stop-recording", nullptr); !sent)
    QL_ERROR("[Tray]", "Failed to dispatch stop recording: {}", sent.error().message);
}

Task<void> tray_open_recordings(WindowServices window) {
  co_await tray_open_dashboard_tab(window, tray_dashboard_tab("recordings"));
}

Task<void> tray_show_dashboard(WindowServices window) {
  co_await tray_open_dashboard_tab(window, tray_dashboard_tab("home"));
}

// The settings target is also left in the pending slot: a dashboard that
// this opens is still loading when the event goes out and would miss it;
// it takes the target when its view starts, and one already open handles
// the event and clears the slot.
Task<void> tray_open_settings(WindowServices window) {
  pending_settings_navigation().put({});
  (void)show_dashboard_window(window.shell);
  (void)window.events.emit("open-settings-modal", nullptr);
  co_return;
}

Task<void> tray_check_updates(WindowServices window) {
  pending_settings_navigation().put({.tab = "about", .setting_id = std::nullopt});
  (void)show_dashboard_window(window.shell);
  co_await sleep_for(window.clock(), kTrayCheckUpdatesDelay);
  (void)window.events.emit("open-settings-modal", tray_about_checking_updates());
}

Task<void> tray_toggle_dictation(WindowServices window) {
  (void)toggle_dictation_window(window.shell);
  co_return;
}

Task<void> open_dashboard_on_launch(WindowServices window) {
  (void)show_dashboard_window(window.shell);
  co_return;
}

}  // namespace ql::window
