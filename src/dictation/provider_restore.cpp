// Restores the backed-up engine choices under the provider settings' lock, then tells the front
// end through three events. The transcription backend is read again after the restore, so its
// event carries the value now in effect.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::provider_restore"
#include "dictation/provider_restore.hpp"

#include <utility>

#include "app/settings_values.hpp"
#include "core/logger.hpp"
#include "llm/provider_settings.hpp"
#include "recording_core/session_setup.hpp"

namespace ql::dictation {
namespace {

nlohmann::ordered_json transcription_backend_changed(std::string backend) {
  nlohmann::ordered_json payload;
  payload["backend"] = std::move(backend);
  payload["modelId"] = nullptr;
  return payload;
}

}  // namespace

Task<Result<bool>> restore_provider_preferences_backup(RecorderApp app,
                                                       std::shared_ptr<app::SharedAppState> /*state*/) {
  // The guard lives in the coroutine frame, so the lock is held until the events have been emitted
  // as well.
  auto guard = co_await llm::provider_settings_lock().lock();
  auto store = app::open_app_settings_file(app.settings, "settings.json");
  if (!store) co_return std::unexpected(store.error());
  auto restored = llm::save_provider_settings_with_rollback(**store);
  // A failure and a plain false both go back unchanged; events are sent only after a real restore.
  if (!restored || !*restored) co_return restored;

  (void)app.events.emit("transcription-backend-changed",
                        transcription_backend_changed(recording_core::read_transcription_backend(app.settings)));
  (void)app.events.emit("assistant-backend-changed", nullptr);
  (void)app.events.emit("summarization-backend-changed", nullptr);
  QL_INFO("", "Pre-Quillory provider preferences restored");
  co_return true;
}

}  // namespace ql::dictation
