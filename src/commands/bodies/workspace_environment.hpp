#pragma once
// Bodies of the workspace and environment commands: the user's workspaces,
// the selected one, and the cloud environment in use.

#include <vector>

#include "auth/workspace_list.hpp"
#include "cloud/environment_settings.hpp"
#include "commands/command.hpp"

namespace ql::commands::bodies {

// The organisations of the signed-in user in the environment the flags
// name.
Task<Result<std::vector<auth::OrganizationData>>> get_workspaces(Call& call);
// Stores the selected workspace (a missing, null or blank id clears it),
// switches the engines to the cloud workspace's defaults or back, tells the
// front end and relabels the tray; puts the stored choice back on failure.
Task<Result<void>> set_selected_workspace(Call& call);
// The environment status: environment, flags, workspace, didLogout false.
Task<Result<cloud::EnvironmentStatusReply>> get_quillory_environment(Call& call);
// Switches to `environment` (see the body for the order and the rollbacks)
// and replies the new status.
Task<Result<cloud::EnvironmentStatusReply>> set_quillory_environment(Call& call);

}  // namespace ql::commands::bodies
