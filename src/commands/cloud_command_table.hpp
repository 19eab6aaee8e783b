// The cloud workspace's part of the front end's command table: sign-in and
// tokens, the workspace context, collections, cloud recordings and people,
// search, calendar, bot and chat, uploads, captures, cloud templates and
// integrations, and the outside recording SDK bridge. command_table() lists
// these after the local program's commands.
#pragma once

#include <vector>

#include "commands/dispatch.hpp"

namespace ql::commands {

std::vector<Command> cloud_workspace_commands();

}  // namespace ql::commands
