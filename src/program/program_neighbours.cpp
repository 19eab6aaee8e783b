#include "program/program_neighbours.hpp"

#include "app/app_state.hpp"
#include "app/background_tasks.hpp"
#include "app/tray_agenda.hpp"
#include "app/tray_handlers.hpp"
#include "audio/monotonic_millis.hpp"
#include "dazize_desktop/bridge.hpp"
#include "meeting/tray_agenda.hpp"
#include "program/dazize_desktop_services.hpp"
#include "meeting/tray_menu.hpp"
#include "models/engine_upgrade.hpp"
#include "post_processing/periodic_audio_cleanup.hpp"

namespace ql::program {
namespace {

constexpr const char* kMeetingNotWired = "Meeting detection's services are gone";

}  // namespace

Result<void> ProgramNeighbours::create_system_tray(platform::AppHandle& app, bool normal) {
  auto meeting = meeting_.lock();
  if (!meeting) return fail(kMeetingNotWired);
  // The calendar commands, sign-in and the workspace changes reach the
  // agenda through these.
  app.state.manage(std::make_shared<app::TrayAgendaHooks>(meeting::tray_agenda_hooks(*meeting)));
  meeting::TrayEventHandlers handlers;
  handlers.on_menu = [this](const platform::TrayMenuEvent& e) {
    app::handle_tray_menu_event(app_services(), *this, e);
  };
  handlers.on_icon = [this](const platform::TrayIconEvent& e) { app::handle_tray_icon_event(*this, e); };
  return meeting::create_system_tray(*meeting, normal, app_version_, std::move(handlers));
}

void ProgramNeighbours::start_tray_agenda() {
  // The agenda's timers are joined at shut-down with the program's other
  // background tasks.
  if (auto meeting = meeting_.lock()) meeting::start_tray_agenda(*meeting, app_services().background_tasks);
}

Result<void> ProgramNeighbours::relabel_tray_menu() {
  auto meeting = meeting_.lock();
  if (!meeting) return fail(kMeetingNotWired);
  return meeting::rebuild_tray_menu(*meeting);
}

void ProgramNeighbours::build_sdk_bridge() {
  // No agent runs until the front end initialises the bridge (or the
  // detection loop re-initialises it).
  if (auto meeting = meeting_.lock())
    meeting->sdk_bridge->fill(std::make_shared<dazize_desktop::DazizeDesktopBridge>(
        meeting->runtime, meeting->events, audio::MonotonicMillis::since_process_start(meeting->clock()),
        sdk_agent_launcher()));
}

void ProgramNeighbours::init_engine_upgrade(platform::AppHandle& app) {
  models::init_engine_upgrade(models_, app.state.try_get<app::SharedAppState>());
}

void ProgramNeighbours::spawn_periodic_audio_cleanup(platform::AppHandle& app) {
  auto post_processing = post_processing_.lock();
  if (!post_processing) return;
  // Joined at shut-down with the program's other background tasks.
  auto task = spawn(app.runtime.executor(), post_processing::periodic_audio_cleanup(*post_processing));
  if (const auto& tasks = app_services().background_tasks) tasks->add(std::move(task));
}

}  // namespace ql::program
