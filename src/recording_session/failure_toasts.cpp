#include "recording_session/failure_toasts.hpp"

#include <algorithm>
#include <mutex>

#include "app/managed_states.hpp"

namespace ql::recording_session {

void push_pending_failure_toast(platform::AppHandle& app, const std::string& id, nlohmann::ordered_json payload) {
  payload["id"] = id;
  if (auto store = app.state.try_get<app::PendingFailureToasts>()) {
    std::lock_guard lock(store->mutex);
    auto same_id = [&id](const nlohmann::json& toast) {
      auto f = toast.find("id");
      return f != toast.end() && f->is_string() && f->get_ref<const std::string&>() == id;
    };
    auto it = std::find_if(store->toasts.begin(), store->toasts.end(), same_id);
    if (it != store->toasts.end()) *it = nlohmann::json(payload);
    else store->toasts.push_back(nlohmann::json(payload));
  }
  (void)app.events.emit("recorder-toast", payload);
}

}  // namespace ql::recording_session
