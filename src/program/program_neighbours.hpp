#pragma once
// The start-up services as the program wires them: dictation's hot-key
// listener and front-most tracker; meeting detection's tray, its agenda
// and the outside SDK bridge; the background engine upgrade; the periodic
// audio clean-up; the stand-ins for the rest.

#include <string>

#include "dictation/startup_services.hpp"

namespace ql::program {

class ProgramNeighbours final : public dictation::DictationStartupNeighbours {
 public:
  // `app_version` is the version the tray's menu names (the built-in
  // configuration's).
  explicit ProgramNeighbours(std::string app_version) : app_version_(std::move(app_version)) {}

  Result<void> create_system_tray(platform::AppHandle& app, bool normal) override;
  void start_tray_agenda(platform::AppHandle& app) override;
  Result<void> relabel_tray_menu(platform::AppHandle& app) override;
  void build_sdk_bridge(platform::AppHandle& app) override;
  void init_engine_upgrade(platform::AppHandle& app) override;
  void spawn_periodic_audio_cleanup(platform::AppHandle& app) override;

 private:
  std::string app_version_;
};

}  // namespace ql::program
