/*
 * Joins the SDK bridge's command record from meeting detection's slot and the cloud record, and
 * works out from the running program's own path where the launcher looks.
 */
#include "program/dazize_desktop_services.hpp"

#include "core/paths.hpp"

namespace ql::program {

dazize_desktop::DazizeDesktopServices dazize_desktop_services(const meeting::MeetingServices& meeting,
                                                              std::shared_ptr<cloud::CloudServices> cloud) {
  return dazize_desktop::DazizeDesktopServices{meeting.sdk_bridge, std::move(cloud)};
}

dazize_desktop::AgentLauncher sdk_agent_launcher() {
  dazize_desktop::AgentLauncher launcher;
  // With the program's path unknown, both locator paths keep their defaults.
  if (const auto executable = running_program_path()) {
    launcher.locator.executable = *executable;
    launcher.locator.resource_dir = executable->parent_path();
  }
#ifndef NDEBUG
  launcher.locator.search_ancestors = true;
#endif
  return launcher;
}

}  // namespace ql::program
