// Command bodies that read their arguments from the call, look up the wired model services and
// pass the work to the models layer, whose result or error becomes the reply. The Parakeet bodies
// that need a manager build one per call, so no manager is shared between them. A download and its
// cancellation are separate calls that meet only through the models layer, where the cancel call
// files a request by name. The offline switch lives in the app state, and turning it off also
// restarts the engine upgrade.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::models"
#include "commands/bodies/model_downloads.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "commands/bodies/dictation.hpp"
#include "commands/services.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "models/download_registry.hpp"
#include "models/engine_upgrade.hpp"
#include "models/model_manager.hpp"
#include "models/model_sources.hpp"
#include "models/parakeet_download.hpp"
#include "models/parakeet_manager.hpp"
#include "models/test_session.hpp"
#include "models/whisper_download.hpp"

namespace ql::commands::bodies {

Task<Result<std::string>> download_whisper_model(Call& call) {
  const auto name = call.get<std::string>("modelName");
  auto services = commands::services<models::ModelServices>(call);
  auto sources = models::model_sources(*services);
  // Points into the list held by `sources`, which stays in the coroutine frame and so keeps the
  // entry valid across the download's await.
  const models::WhisperModelInfo* entry = nullptr;
  for (const auto& m : sources->whisper)
    if (m.file_name == name) {
      entry = &m;
      break;
    }
  // An unknown name ends here, before a manager is created or any download starts.
  if (!entry) co_return fail(fmt::format("Model {} not found", name));
  auto manager = models::ModelManager::create(services->recorder());
  if (!manager) co_return std::unexpected(manager.error());
  auto path = co_await models::download_model(*manager, *entry, {.http = sources->http});
  if (!path) co_return std::unexpected(path.error());
  // Reached only after a successful download, since a failed one has already returned its error.
  preload_dictation_speech_model(call);
  co_return models::path_text(*path);
}

void cancel_model_download(Call& call) {
  const auto name = call.get<std::string>("modelName");
  // A blank name means every download: "" and "  " both take this branch, while a real name
  // cancels just that one.
  if (text::trim_white_space(name).empty()) {
    for (const auto& key : models::request_cancel_all_downloads())
      QL_INFO("", "Cancellation requested for download {}", key);
    return;
  }
  // Logged only when the registry reports that the request was taken; otherwise the call ends
  // silently, as it has no error to reply with.
  if (models::request_download_cancel(name)) QL_INFO("", "Cancellation requested for download {}", name);
}

void begin_background_model_upgrade(Call& call) {
  models::run_engine_upgrade(*commands::services<models::ModelServices>(call),
                             call.app().state.try_get<app::SharedAppState>());
}

bool get_offline_mode(Call& call) { return app::offline_mode(call.app().state)->on(); }

void set_offline_mode(Call& call) {
  const bool on = call.get<bool>("enabled");
  // `set` hands back the previous state, so setting the same value twice stops at the next check.
  // Going from on to off gives was = true, on = false and resumes the upgrade; going from off to
  // on is only logged.
  const bool was = app::offline_mode(call.app().state)->set(on);
  if (was == on) return;
  QL_INFO("", "Offline mode turned {}", on ? "on" : "off");
  if (!on)
    models::resume_engine_upgrade(*commands::services<models::ModelServices>(call),
                                  call.app().state.try_get<app::SharedAppState>());
}

std::vector<models::ParakeetModelInfo> get_available_parakeet_models(Call& call) {
  return models::model_sources(*commands::services<models::ModelServices>(call))->parakeet;
}

Result<std::vector<std::string>> list_installed_parakeet_models(Call& call) {
  auto manager = QL_TRY(models::ParakeetModelManager::create(*commands::services<models::ModelServices>(call)));
  return manager.list_installed();
}

Result<std::optional<std::string>> get_active_parakeet_model(Call& call) {
  auto manager = QL_TRY(models::ParakeetModelManager::create(*commands::services<models::ModelServices>(call)));
  return manager.read_active_parakeet_model();
}

Result<void> set_active_parakeet_model(Call& call) {
  auto manager = QL_TRY(models::ParakeetModelManager::create(*commands::services<models::ModelServices>(call)));
  // The model id is optional here, and a missing one is passed on as an empty optional instead of
  // failing in this body.
  return manager.write_active_parakeet_model(call.get_optional<std::string>("modelId"));
}

Result<bool> is_parakeet_model_installed(Call& call) {
  auto manager = QL_TRY(models::ParakeetModelManager::create(*commands::services<models::ModelServices>(call)));
  return manager.parakeet_model_files_complete(call.get<std::string>("modelId"));
}

Task<Result<void>> delete_parakeet_model(Call& call) {
  auto manager = models::ParakeetModelManager::create(*commands::services<models::ModelServices>(call));
  // A coroutine cannot use a plain return, so the error is passed on with co_return.
  if (!manager) co_return std::unexpected(manager.error());
  // The closure owns the manager and the id, so the blocking thread never reads the call.
  auto work = [manager = std::move(*manager), id = call.get<std::string>("modelId")]() {
    return manager.remove_parakeet_model_folder(id);
  };
  co_return co_await run_blocking(call.app().runtime, std::move(work));
}

Task<Result<std::string>> download_parakeet_model(Call& call) {
  auto services = commands::services<models::ModelServices>(call);
  auto folder = co_await models::download_parakeet_model(*services, call.get<std::string>("modelId"));
  if (!folder) co_return std::unexpected(folder.error());
  co_return models::path_text(*folder);
}

Task<Result<void>> start_transcription_test(Call& call) {
  auto services = commands::services<models::ModelServices>(call);
  co_return co_await models::start_transcription_test(*services, call.app().state.try_get<app::SharedAppState>());
}

void stop_transcription_test(Call& call) {
  models::stop_test_session(*commands::services<models::ModelServices>(call));
}

}  // namespace ql::commands::bodies
