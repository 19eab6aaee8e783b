#pragma once
// The front end's two commands on the kept failure toasts.

#include <vector>

#include "core/nlohmann.hpp"

#include "recording_core/failure_toasts.hpp"
#include "commands/command.hpp"

namespace ql::commands::bodies {

// The kept toast payloads, ids in ascending byte order.
nlohmann::ordered_json pending_failure_toasts(Call& call);
// Forgets the toast "id"; an id that is not kept is no error.
void acknowledge_failure_toast(Call& call);

}  // namespace ql::commands::bodies
