#pragma once
// The start-up services as the program wires them: dictation's hot-key
// listener and front-most tracker; meeting detection's tray, its agenda
// and the outside SDK bridge; the background engine upgrade; the periodic
// audio clean-up; the stand-ins for the rest.

#include <memory>
#include <string>

#include "dictation/startup_services.hpp"
#include "program/program_services.hpp"

namespace ql::program {

class ProgramNeighbours final : public dictation::DictationStartupNeighbours {
 public:
  // `app_version` is the version the tray's menu names (the built-in
  // configuration's). The meeting record is held weakly: the registry owns
  // it, and the tray icon it comes to hold must go at shut-down with the
  // registry, while the windows it lives beside still exist. So is the
  // post-processing record, for the periodic clean-up.
  ProgramNeighbours(std::string app_version, const ProgramServices& services)
      : DictationStartupNeighbours(*services.window, *services.app, services.dictation),
        app_version_(std::move(app_version)),
        meeting_(services.meeting),
        post_processing_(services.recording_path.post_processing),
        models_(services.models) {}

  Result<void> create_system_tray(platform::AppHandle& app, bool normal) override;
  void start_tray_agenda() override;
  Result<void> relabel_tray_menu() override;
  void build_sdk_bridge() override;
  void init_engine_upgrade(platform::AppHandle& app) override;
  void spawn_periodic_audio_cleanup(platform::AppHandle& app) override;

 private:
  std::string app_version_;
  std::weak_ptr<meeting::MeetingServices> meeting_;
  std::weak_ptr<const post_processing::PostProcessingServices> post_processing_;
  std::shared_ptr<const models::ModelServices> models_;
};

}  // namespace ql::program
