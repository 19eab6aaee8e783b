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

Task<void> tray_open_dashboard_tab(platform::AppHandle app, nlohmann::json navigation) {
  if (auto pending = app.state.try_get<PendingDashboardNavigation>()) {
    auto slot = co_await pending->slot.lock();
    *slot = navigation;
  }
  (void)show_dashboard_window(app);
  (void)app.events.emit("navigate-dashboard", navigation);
}

// Waits until the main window's page listens to `event`: the page loads
// for seconds after the program starts, and the tray is there before it.
Task<void> until_main_page_listens(platform::AppHandle app, std::string event) {
  for (auto waited = Duration::zero();; waited += kTrayPageListenPoll) {
    auto listens = app.shell.page_listens("main", event);
    if (!listens || *listens) co_return;
    if (waited >= kTrayPageListenLimit) {
      QL_WARN("[Tray]", "The recorder's page is not listening for {}; sending it all the same", event);
      co_return;
    }
    co_await sleep_for(app.runtime.clock(), kTrayPageListenPoll);
  }
}

}  // namespace

Task<void> tray_start_recording(platform::AppHandle app) {
  if (auto shown = show_main_window(app, std::nullopt); !shown)
    QL_WARN("[Tray]", "Failed to reveal recorder before starting: {}", shown.error().message);
  co_await sleep_for(app.runtime.clock(), kTrayStartRecordingDelay);
  co_await until_main_page_listens(app, "tray-start-recording");
  if (auto sent = app.events.emit("tray-start-recording", nullptr); !sent)
    QL_ERROR("[Tray]", "Failed to dispatch start recording: {}", sent.error().message);
}

Task<void> tray_stop_recording(platform::AppHandle app) {
  co_await until_main_page_listens(app, "tray-stop-recording");
  if (auto sent = app.events.emit("tray-stop-recording", nullptr); !sent)
    QL_ERROR("[Tray]", "Failed to dispatch stop recording: {}", sent.error().message);
}

Task<void> tray_open_recordings(platform::AppHandle app) {
  co_await tray_open_dashboard_tab(app, tray_dashboard_tab("recordings"));
}

Task<void> tray_show_dashboard(platform::AppHandle app) {
  co_await tray_open_dashboard_tab(app, tray_dashboard_tab("home"));
}

// The settings target is also left in the pending slot: a dashboard that
// this opens is still loading when the event goes out and would miss it;
// it takes the target when its view starts, and one already open handles
// the event and clears the slot.
Task<void> tray_open_settings(platform::AppHandle app) {
  pending_settings_navigation().put({});
  (void)show_dashboard_window(app);
  (void)app.events.emit("open-settings-modal", nullptr);
  co_return;
}

Task<void> tray_check_updates(platform::AppHandle app) {
  pending_settings_navigation().put({.tab = "about", .setting_id = std::nullopt});
  (void)show_dashboard_window(app);
  co_await sleep_for(app.runtime.clock(), kTrayCheckUpdatesDelay);
  (void)app.events.emit("open-settings-modal", tray_about_checking_updates());
}

Task<void> tray_toggle_dictation(platform::AppHandle app) {
  (void)toggle_dictation_window(app);
  co_return;
}

Task<void> open_dashboard_on_launch(platform::AppHandle app) {
  (void)show_dashboard_window(app);
  co_return;
}

}  // namespace ql::window
