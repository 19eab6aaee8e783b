#pragma once
// Failure toasts kept until the front end acknowledges them: a toast pushed
// while no window listens is still shown when one next asks.

#include <string>

#include <nlohmann/json.hpp>

#include "platform/app_handle.hpp"

namespace ql::recording_session {

// Sets the payload's "id" to `id`, keeps a copy under that id (replacing an
// earlier one with the same id) in the managed PendingFailureToasts, then
// emits "recorder-toast" with it. Safe from any thread; a failed emit is
// ignored, and without the managed store the toast is only emitted.
void push_pending_failure_toast(platform::AppHandle& app, const std::string& id, nlohmann::ordered_json payload);

}  // namespace ql::recording_session
