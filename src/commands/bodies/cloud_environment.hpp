#pragma once
// Bodies of the cloud environment commands: the local API base override.

#include <string>

#include "commands/command.hpp"

namespace ql::commands::bodies {

// The stored "local_api_base" text ("" when none).
Result<std::string> get_local_api_base(Call& call);
// Stores and applies `url` (null or absent clears it).
Result<void> set_local_api_base(Call& call);

}  // namespace ql::commands::bodies
