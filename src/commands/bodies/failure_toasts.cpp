/*
 * Moves the toasts that list() yields into a JSON array, which is empty rather than null when none
 * are kept, and passes on acknowledgements.
 */
#include "commands/bodies/failure_toasts.hpp"

namespace ql::commands::bodies {

nlohmann::ordered_json pending_failure_toasts(Call& call) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (auto& toast : call.state<recording_core::PendingFailureToasts>("state")->list()) list.push_back(std::move(toast));
  return list;
}

void acknowledge_failure_toast(Call& call) {
  call.state<recording_core::PendingFailureToasts>("state")->acknowledge(call.get<std::string>("id"));
}

}  // namespace ql::commands::bodies
