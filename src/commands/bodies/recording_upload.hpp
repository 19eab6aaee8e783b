#pragma once
// Bodies of the recording upload's cloud commands.

#include <string>

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "recordingId" (a UUID in any standard form), "workspaceId", "useStaging",
// "useLocal" (local wins): upload::enable_recording_public_link; the public
// URL.
Task<Result<std::string>> enable_quillory_recording_public_link(Call& call);

}  // namespace ql::commands::bodies
