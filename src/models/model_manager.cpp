// Maps model identifiers to paths and keeps the active choice and the list of imports in small
// files beside the models. Each query reads the disk again, so an answer describes only the moment
// it was given. Edits of the import list belong in update_imported_manifest, which holds one
// process-wide lock from read to save. The plain read and save methods take no lock, so pairing
// them by hand could lose another caller's change.
#define QL_LOG_TARGET "quillory_recorder_lib::models"
#include "models/model_manager.hpp"

#include <mutex>

#include "core/clock.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/settings_store.hpp"
#include "core/text.hpp"
#include "recordings/path_safety.hpp"

namespace ql::models {

namespace {

// Every read-modify-write of "imported_models.json" in the process.
std::mutex& manifest_mutex() {
  // Shared by the whole process because managers are short-lived: a mutex inside each one would
  // not hold off the others. It is not recursive, so a `change` callback must not call
  // update_imported_manifest again.
  static std::mutex m;
  return m;
}

// Does not follow links, so a link whose target is gone still counts as an entry. An entry that
// cannot be examined counts as absent.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Exists, following a link (what "a file is at the path" means for an
// imported model).
bool target_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the searched set; built from the bare literal, the view
  // would end before it. Dots inside a name are fine: "a..b" passes.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string path_text(const fs::path& path) { return recordings::path_text(path); }

Result<ModelManager> ModelManager::create(const RecorderApp& app) {
  auto data = app_data_dir();
  if (!data) return fail("Could not resolve the application data folder (neither XDG_DATA_HOME nor HOME is set)");
  auto manager = QL_TRY(in_data_folder(*data));
  // in_data_folder builds a manager without an app, so the app is added afterwards; both ways of
  // construction share the same folder set-up.
  manager.app_.emplace(app);
  return manager;
}

Result<ModelManager> ModelManager::in_data_folder(const fs::path& app_data_dir) {
  fs::path models = app_data_dir / "models";
  QL_INFO("", "ModelManager initialized:");
  QL_INFO("", "  App data dir: {}", path_text(app_data_dir));
  QL_INFO("", "  Models dir: {}", path_text(models));
  std::error_code ec;
  if (!fs::exists(models, ec)) {
    QL_INFO("", "Creating models directory: {}", path_text(models));
    fs::create_directories(models, ec);
    if (ec) return fail(ec.message());
  }
  return ModelManager(std::move(models), std::nullopt);
}

std::optional<std::string> ModelManager::get_active_model() const {
  auto text = read_file(models_dir_ / kActiveModelFile);
  if (!text) return std::nullopt;
  auto trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The identifier is stored without checking that it resolves to a model. An empty string writes an
// empty file, which get_active_model reads back as none.
Result<void> ModelManager::set_active_model(const std::optional<std::string>& identifier) const {
  const fs::path file = models_dir_ / kActiveModelFile;
  std::error_code ec;
  if (!identifier) {
    fs::remove(file, ec);  // a failure to remove is not reported
    return {};
  }
  // The folder may have been deleted since this manager was built, so it is made again before the
  // write.
  fs::create_directories(models_dir_, ec);
  if (ec) return fail(ec.message());
  return write_file_atomically(file, *identifier);
}

bool ModelManager::is_model_file_installed(std::string_view file_name) const {
  // The name check must come first: joining an absolute path with "/" would replace the models
  // folder instead of extending it.
  return is_plain_file_name(file_name) && entry_exists(models_dir_ / std::string(file_name));
}

std::optional<fs::path> ModelManager::resolve_model_path(std::string_view identifier) const {
  // Tested before the plain-name rule because a colon is allowed in plain names. "imported:abc"
  // therefore looks up the id "abc" in the manifest, even if a file of that full name is in the
  // folder.
  if (identifier.size() >= kImportedPrefix.size() && identifier.starts_with(kImportedPrefix))
    return find_imported_model_path(identifier.substr(kImportedPrefix.size()));
  if (!is_plain_file_name(identifier)) return std::nullopt;
  fs::path path = models_dir_ / std::string(identifier);
  if (!entry_exists(path)) return std::nullopt;
  return path;
}

std::vector<std::string> ModelManager::list_installed_model_files() const {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(models_dir_, ec);
  if (ec) return names;
  // A failed increment ends the walk, and the names gathered so far are still returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    // Names that are not UTF-8 are skipped.
    if (recordings::path_text(it->path().filename()) != name) continue;
    if (name.size() >= 4 && name.ends_with(".bin")) names.push_back(name);
  }
  return names;
}

// A missing and a malformed manifest look the same here. update_imported_manifest parses the file
// itself because it must tell them apart to keep a damaged one.
std::vector<ImportedWhisperModel> ModelManager::read_imported_manifest() const {
  auto text = read_file(models_dir_ / kImportedManifestFile);
  if (!text) return {};
  auto manifest = json::read<ImportedModelsManifest>(*text);
  if (!manifest) return {};
  return std::move(manifest->models);
}

Result<void> ModelManager::save_imported_manifest(const std::vector<ImportedWhisperModel>& models) const {
  ImportedModelsManifest manifest{models};
  return write_file_atomically(models_dir_ / kImportedManifestFile, json::write_pretty(manifest));
}

std::vector<ImportedWhisperModel> ModelManager::list_imported_models() const {
  auto models = read_imported_manifest();
  // The stored `exists` value is overwritten, and links are followed: a link to a deleted file
  // gives false.
  for (auto& m : models) m.exists = target_exists(m.path);
  return models;
}

// The first entry wins if two share an id.
std::optional<fs::path> ModelManager::find_imported_model_path(std::string_view id) const {
  for (const auto& m : read_imported_manifest())
    if (m.id == id) return fs::path(m.path);
  return std::nullopt;
}

Result<void> ModelManager::update_imported_manifest(
    const std::function<Result<void>(std::vector<ImportedWhisperModel>&)>& change) const {
  std::lock_guard lock(manifest_mutex());
  const fs::path file = models_dir_ / kImportedManifestFile;
  std::vector<ImportedWhisperModel> models;
  std::optional<std::string> damage;
  if (auto text = read_file(file)) {
    if (auto manifest = json::read<ImportedModelsManifest>(*text))
      models = std::move(manifest->models);
    else
      damage = manifest.error().message;
  }
  // Runs before the damaged file is moved, so a failed change leaves the folder as it was. With a
  // damaged manifest `change` gets an empty list: a removal then fails with "not found" and the
  // file stays in place.
  QL_TRY(change(models));
  if (damage) {
    // Its entries are not lost with this save: the file is kept aside.
    const fs::path aside = damaged_settings_path(file, now());
    std::error_code ec;
    fs::rename(file, aside, ec);
    QL_WARN("", "Imported models manifest is unreadable ({}); kept it as {}", *damage, path_text(aside));
  }
  return save_imported_manifest(models);
}

// All the work happens inside the callback, under the manifest lock. The file is deleted first, so
// if that fails, the active model and the entry both stay.
Result<void> ModelManager::remove_imported_model(std::string_view id) const {
  QL_TRY(update_imported_manifest([&](std::vector<ImportedWhisperModel>& models) -> Result<void> {
    auto it = std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.id == id; });
    if (it == models.end()) return fail(fmt::format("Imported model not found: {}", id));
    // A copy that is already gone is no error; its entry is still dropped.
    if (it->is_copy && target_exists(it->path)) {
      std::error_code ec;
      fs::remove(it->path, ec);
      if (ec) return fail(ec.message());
      QL_INFO("", "Deleted copied model file: {}", it->path);
    }
    // The result can be ignored because clearing the active model returns success in every case.
    if (get_active_model() == std::string(kImportedPrefix) + std::string(id)) (void)set_active_model(std::nullopt);
    models.erase(it);
    return {};
  }));
  QL_INFO("", "Removed imported model from manifest: {}", id);
  return {};
}

SystemTime ModelManager::now() const { return app_ ? app_->clock().system_now() : std::chrono::system_clock::now(); }

fs::path ModelManager::ct2_cache_dir() const { return models_dir_ / "ct2" / "hf"; }

// Splits the id at each "/" and accepts exactly two parts. "owner/name" gives
// "models--owner--name", while "name" (one part) and "a/b/c" (three) give the hub folder.
fs::path ModelManager::ct2_model_dir(std::string_view model_id) const {
  const fs::path hub = ct2_cache_dir() / "hub";
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto slash = model_id.find('/', start);
    // With no further slash the rest of the id is the last part. For "owner/name" the slash is at
    // 5, so the second part starts at 6.
    parts.push_back(model_id.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 2) return hub;
  // Split at every "/", so neither part holds a separator; NUL would cut
  // the name short, so such an id names the hub folder itself.
  const std::string name = fmt::format("models--{}--{}", parts[0], parts[1]);
  if (name.find('\0') != std::string::npos) return hub;
  return hub / name;
}

}  // namespace ql::models
