#pragma once
// A recording fake of the start-up neighbours: every call is appended to
// one shared log (with the setup step markers), and the tray can be made
// to fail.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/startup_neighbours.hpp"

namespace ql::test {

class RecordingNeighbours final : public app::StartupNeighbours {
 public:
  void note(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  bool called(std::string_view entry) const {
    auto l = log();
    return std::find(l.begin(), l.end(), entry) != l.end();
  }
  void fail_tray(std::string text) { tray_failure_ = std::move(text); }

  void load_calendar_disconnected_flag() override { note("load_calendar_disconnected_flag"); }
  Result<void> create_system_tray(platform::AppHandle&, bool normal) override {
    note(fmt::format("create_system_tray {}", normal ? "normal" : "safe"));
    if (tray_failure_) return fail(*tray_failure_);
    return {};
  }
  void start_tray_agenda() override { note("start_tray_agenda"); }
  void set_local_api_base_override(std::optional<std::string> base) override {
    note(fmt::format("set_local_api_base_override {}", base.value_or("(none)")));
  }
  Result<void> setup_window_positioning() override {
    note("setup_window_positioning");
    return {};
  }
  void spawn_open_dashboard_on_launch() override { note("open_dashboard_on_launch"); }
  Result<void> present_recovery_window() override {
    note("present_recovery_window");
    return {};
  }
  Result<void> restore_main_window_after_safe_mode() override {
    note("restore_main_window_after_safe_mode");
    return {};
  }
  void init_screen_observer(platform::AppHandle&) override { note("init_screen_observer"); }
  Result<void> relabel_tray_menu() override {
    note("relabel_tray_menu");
    return {};
  }
  void spawn_tray_task(app::TrayTask task) override { note(fmt::format("tray_task {}", static_cast<int>(task))); }
  void init_engine_upgrade(platform::AppHandle&) override { note("init_engine_upgrade"); }
  void spawn_periodic_audio_cleanup(platform::AppHandle&) override { note("periodic_audio_cleanup"); }
  void build_sdk_bridge() override { note("build_sdk_bridge"); }
  void start_hotkey_listener(platform::AppHandle&) override { note("start_hotkey_listener"); }
  void start_frontmost_app_tracker(platform::AppHandle&) override { note("start_frontmost_app_tracker"); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::optional<std::string> tray_failure_;
};

}  // namespace ql::test
