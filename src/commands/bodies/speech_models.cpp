// Answers the front end's questions about speech models and changes the models folder on its
// behalf. Each Whisper or CTranslate2 handler that touches the folder builds its own ModelManager
// and passes on the error if that fails. Quick lookups and deletions run in place; importing,
// removing an imported model and downloading move the manager into a closure for the blocking
// runner. Choosing a model and importing one also start a preload of the dictation model. The
// diarization handlers give fixed answers and never reach the manager.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::models"
#include "commands/bodies/speech_models.hpp"

#include <fmt/format.h>

#include "commands/bodies/dictation.hpp"
#include "models/ct2_fetch.hpp"

namespace ql::commands::bodies {

namespace fs = std::filesystem;

namespace {

// Removes one model file; a folder that carries a model's name is refused,
// never emptied or removed.
Result<void> remove_model_file(const fs::path& path) {
  std::error_code ec;
  // The status is taken without following links, so a link that points to a folder is not refused:
  // the link itself is removed and its target stays.
  if (fs::symlink_status(path, ec).type() == fs::file_type::directory)
    return fail(std::make_error_code(std::errc::is_a_directory).message());
  // A file that is already gone sets no error here, so it counts as removed.
  fs::remove(path, ec);
  if (ec) return fail(ec.message());
  return {};
}

// The models folder, with the program's clock and events.
Result<models::ModelManager> model_manager(Call& call) {
  auto& app = call.app();
  return models::ModelManager::create({app.runtime, app.events, app.settings});
}

}  // namespace

std::vector<models::WhisperModelInfo> get_available_models(Call&) { return models::whisper_model_catalogue(); }

Result<std::vector<std::string>> list_installed_models(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  return manager.list_installed_model_files();
}

Result<std::optional<std::string>> get_active_whisper_model(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  return manager.get_active_model();
}

Result<void> set_active_whisper_model(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  auto file_name = call.get_optional<std::string>("fileName");
  // Without a name the check is skipped and the active choice is cleared; a name must resolve to a
  // model before it is stored.
  if (file_name && !manager.resolve_model_path(*file_name)) return fail(fmt::format("Model {} not found", *file_name));
  QL_TRY(manager.set_active_model(file_name));
  // Reached only once the new choice is stored, as a failed store has returned above.
  preload_dictation_speech_model(call);
  return {};
}

Result<std::optional<std::string>> resolve_whisper_model_path(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  auto path = manager.resolve_model_path(call.get<std::string>("identifier"));
  // An identifier that matches nothing is answered with null, not with an error.
  if (!path) return std::nullopt;
  return models::path_text(*path);
}

Result<bool> check_model_installed(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  return manager.is_model_file_installed(call.get<std::string>("modelName"));
}

Result<std::string> get_models_directory(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  // Joining an empty name adds the trailing separator: "/data/models" becomes "/data/models/".
  return models::path_text(manager.models_dir() / "");
}

Result<void> delete_whisper_model(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  const auto file_name = call.get<std::string>("fileName");
  const auto not_found = fmt::format("Model {} not found", file_name);
  // Checked before the name is joined to the folder: an absolute name would replace the folder in
  // the join, and ".." would climb out of it. Such a name gets the same answer as a missing file.
  if (!models::is_plain_file_name(file_name)) return fail(not_found);
  const fs::path path = manager.models_dir() / file_name;
  std::error_code ec;
  // Links are not followed, so a link whose target is gone still counts as present and can be
  // deleted. A status that cannot be read is reported as not found.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found || ec) return fail(not_found);
  QL_TRY(remove_model_file(path));
  // The active choice is cleared only if it named this file. The result is dropped because the
  // file is already gone by now, and the command counts that as success.
  if (manager.get_active_model() == file_name) (void)manager.set_active_model(std::nullopt);
  return {};
}

Result<void> delete_all_whisper_models(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  // The names are listed before the first removal. One file that cannot be removed does not stop
  // the others, and the active choice is cleared in either case.
  for (const auto& name : manager.list_installed_model_files())
    (void)remove_model_file(manager.models_dir() / name);  // failures are passed over
  (void)manager.set_active_model(std::nullopt);
  return {};
}

Task<Result<models::ImportedWhisperModel>> import_whisper_model(Call& call) {
  auto manager = model_manager(call);
  // A coroutine cannot use a plain return, so the error is handed on with co_return here and in
  // the handlers below that do the same.
  if (!manager) co_return std::unexpected(manager.error());
  // The copy may take as long as copying gigabytes takes.
  auto work = [manager = std::move(*manager), source = call.get<std::string>("sourcePath"),
               copy = call.get<bool>("copy"), name = call.get_optional<std::string>("customName")]() {
    return manager.import_model(source, copy, name);
  };
  auto imported = co_await run_blocking(call.app().runtime, std::move(work));
  // A failed import starts no preload; its error is replied unchanged.
  if (imported) preload_dictation_speech_model(call);
  co_return imported;
}

Result<std::vector<models::ImportedWhisperModel>> list_imported_whisper_models(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  return manager.list_imported_models();
}

Task<Result<void>> delete_imported_whisper_model(Call& call) {
  auto manager = model_manager(call);
  if (!manager) co_return std::unexpected(manager.error());
  // The closure owns the manager and its own copy of the id, so the work does not reach back into
  // the call.
  auto work = [manager = std::move(*manager), id = call.get<std::string>("id")]() {
    return manager.remove_imported_model(id);
  };
  co_return co_await run_blocking(call.app().runtime, std::move(work));
}

Task<Result<void>> download_ct2_model(Call& call) {
  auto manager = model_manager(call);
  if (!manager) co_return std::unexpected(manager.error());
  auto work = [manager = std::move(*manager), id = call.get<std::string>("modelId")]() {
    return models::download_ct2_model(manager, id);
  };
  co_return co_await run_blocking(call.app().runtime, std::move(work));
}

Result<bool> is_ct2_model_installed(Call& call) {
  auto manager = QL_TRY(model_manager(call));
  return models::is_ct2_model_installed(manager, call.get<std::string>("modelId"));
}

bool is_diarization_available(Call&) { return false; }
bool get_diarization_enabled(Call&) { return false; }
// The argument is not read: switching off is refused just as switching on is.
Result<void> set_diarization_enabled(Call&) { return fail(models::kDiarizationNotEnabled); }
std::vector<models::DiarizationModelInfo> get_available_diarization_models(Call&) {
  return models::diarization_model_catalogue();
}
std::vector<std::string> list_installed_diarization_models(Call&) { return {}; }
bool is_diarization_model_installed(Call&) { return false; }
// Download replies a different text from the enable and delete commands, so the two constants are
// not interchangeable for the front end.
Result<void> download_diarization_model(Call&) { return fail(models::kDiarizationNotBuilt); }
Result<void> delete_diarization_model(Call&) { return fail(models::kDiarizationNotEnabled); }

}  // namespace ql::commands::bodies
