#pragma once
// The outside recording SDK's bridge as the program wires it: the
// services record of its commands (over meeting detection's bridge slot and
// the cloud record) and the launcher the set-up step builds the bridge
// with (this platform's SDK file names and search folders).

#include <memory>

#include "cloud/cloud_services.hpp"
#include "dazize_desktop/bridge.hpp"
#include "dazize_desktop/dazize_desktop_services.hpp"
#include "meeting/meeting_services.hpp"

namespace ql::program {

// The record: the bridge slot is meeting detection's, so both see the one
// bridge the set-up step puts there.
dazize_desktop::DazizeDesktopServices dazize_desktop_services(const meeting::MeetingServices& meeting,
                                                              std::shared_ptr<cloud::CloudServices> cloud);

// This program's launcher: the SDK beside the program ("dazize-desktop-sdk")
// or in the folder DAZIZE_DESKTOP_SDK_DIR names; a development build also
// looks for a package install above the working folder and the program.
dazize_desktop::AgentLauncher sdk_agent_launcher();

}  // namespace ql::program
