/*
 * Stores each toast before announcing it, so a listener that answers the event by listing or
 * acknowledging already finds the toast in the map.
 */
#include "recording_core/failure_toasts.hpp"

namespace ql::recording_core {

void PendingFailureToasts::push(EventBus& events, std::string id, nlohmann::ordered_json payload) {
  if (!payload.is_object()) payload = nlohmann::ordered_json::object();
  // The id is copied here because the insert below moves it away.
  payload["id"] = id;
  {
    std::lock_guard lock(mutex_);
    toasts_.insert_or_assign(std::move(id), payload);
  }
  (void)events.emit(kRecorderToastEvent, payload);
}

std::vector<nlohmann::ordered_json> PendingFailureToasts::list() const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::ordered_json> out;
  out.reserve(toasts_.size());
  for (const auto& [id, payload] : toasts_) out.push_back(payload);
  return out;
}

void PendingFailureToasts::acknowledge(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (auto it = toasts_.find(id); it != toasts_.end()) toasts_.erase(it);
}

}  // namespace ql::recording_core
