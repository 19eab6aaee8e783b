#pragma once
// The models folder and what it knows: where it is, which Whisper model
// files are installed in it, which model is active ("active_model.txt"),
// which model files were imported ("imported_models.json", copies in
// "custom"), and where the CTranslate2 cache lives ("ct2"/"hf").
//
// A ModelManager is short-lived: every command and routine builds one, uses
// it and drops it. Nothing is cached; every question is answered from the
// file system when it is asked.
//
// A model identifier is a plain file name in the models folder
// ("ggml-base.bin") or "imported:" followed by an imported model's id. Only
// plain names are looked up in the folder: an identifier holding a path
// separator, NUL, "." or ".." never resolves, so what the front end sends
// cannot reach a file outside the folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/recorder_app.hpp"
#include "json/codec.hpp"

namespace ql::models {

namespace fs = std::filesystem;

inline constexpr std::string_view kImportedPrefix = "imported:";
inline constexpr const char* kActiveModelFile = "active_model.txt";
inline constexpr const char* kImportedManifestFile = "imported_models.json";
inline constexpr const char* kCustomFolder = "custom";

// One imported model, as "imported_models.json" stores it and the front end
// sees it (members in this order).
struct ImportedWhisperModel {
  std::string id;
  std::string name;
  std::string file_name;
  // The copy's full path (in "custom") or the referenced file's path.
  std::string path;
  bool is_copy = false;
  std::uint64_t size_mb = 0;
  std::string imported_at;
  // Whether a file is at `path`; recomputed whenever the list is produced
  // for a caller; absent when read means false.
  bool exists = false;
  bool operator==(const ImportedWhisperModel&) const = default;
};
inline auto json_declaration(std::type_identity<ImportedWhisperModel>) {
  using namespace json::decl;
  return record<ImportedWhisperModel>(
      "ImportedWhisperModel", field("id", &ImportedWhisperModel::id), field("name", &ImportedWhisperModel::name),
      field("fileName", &ImportedWhisperModel::file_name), field("path", &ImportedWhisperModel::path),
      field("isCopy", &ImportedWhisperModel::is_copy), field("sizeMb", &ImportedWhisperModel::size_mb),
      field("importedAt", &ImportedWhisperModel::imported_at),
      field("exists", &ImportedWhisperModel::exists, defaulted));
}

struct ImportedModelsManifest {
  std::vector<ImportedWhisperModel> models;
};
inline auto json_declaration(std::type_identity<ImportedModelsManifest>) {
  using namespace json::decl;
  return record<ImportedModelsManifest>("ImportedModelsManifest", field("models", &ImportedModelsManifest::models));
}

// True for a name that may be joined to a folder as one component: not
// empty, not "." or "..", no "/", "\" or NUL.
bool is_plain_file_name(std::string_view name);

// The path as text, byte sequences that are not UTF-8 replaced by U+FFFD.
std::string path_text(const fs::path& path);

class ModelManager {
 public:
  // ModelManager::new: the application data folder joined with "models",
  // created with its parents when missing ("Creating models directory: {}").
  // Logs "ModelManager initialized:" and the two folders at info level on
  // every construction. Fails when no data folder resolves or the folder
  // cannot be created (the file system's text). Downloads report through
  // `app`'s events and run on its runtime.
  static Result<ModelManager> create(const RecorderApp& app);
  // The same for a given application data folder.
  static Result<ModelManager> in_data_folder(const fs::path& app_data_dir);

  const fs::path& models_dir() const { return models_dir_; }
  // The parts this manager was made with (downloads emit through them);
  // nullptr for one made from a folder.
  const RecorderApp* app() const { return app_ ? &*app_ : nullptr; }

  // "active_model.txt" trimmed; none when missing, unreadable or blank.
  std::optional<std::string> get_active_model() const;
  // Writes the identifier as the whole file (atomically, no line end), or
  // removes the file for none (a failed removal is ignored).
  Result<void> set_active_model(const std::optional<std::string>& identifier) const;
  // True when the folder holds an entry of that plain name.
  bool is_model_file_installed(std::string_view file_name) const;
  // "imported:" + id: the manifest's stored path (not tested for a file);
  // a plain name: its path when an entry exists; anything else: none.
  std::optional<fs::path> resolve_model_path(std::string_view identifier) const;
  // The names in the folder ending in ".bin" (case-sensitive, folders too),
  // in the order the file system lists them; empty when unreadable.
  std::vector<std::string> list_installed_model_files() const;

  // The manifest's entries as stored; empty when missing or malformed.
  std::vector<ImportedWhisperModel> read_imported_manifest() const;
  // Rewrites the manifest whole (two-space indented), atomically.
  Result<void> save_imported_manifest(const std::vector<ImportedWhisperModel>& models) const;
  // The entries with `exists` recomputed; the file is not rewritten.
  std::vector<ImportedWhisperModel> list_imported_models() const;
  std::optional<fs::path> find_imported_model_path(std::string_view id) const;
  // Deletes a copied file (a referenced one is never touched), clears the
  // active model when it named this import, drops the entry and saves.
  // "Imported model not found: {}" for an unknown id.
  Result<void> remove_imported_model(std::string_view id) const;

  // Reads the manifest, lets `change` edit the list and saves it, with every
  // other read-modify-write of the manifest in this process held off
  // meanwhile. A manifest that cannot be read is kept aside (named with
  // ".damaged-" and the time) before the new one replaces it. Nothing is
  // saved when `change` fails.
  Result<void> update_imported_manifest(
      const std::function<Result<void>(std::vector<ImportedWhisperModel>&)>& change) const;

  // import_whisper_model's operation (imported_models.cpp).
  Result<ImportedWhisperModel> import_model(const std::string& source_path, bool copy,
                                            const std::optional<std::string>& custom_name) const;

  // models folder/"ct2"/"hf", and its "hub" folder's entry for "owner/name"
  // ("models--owner--name"; the hub folder itself for any other form).
  fs::path ct2_cache_dir() const;
  fs::path ct2_model_dir(std::string_view model_id) const;

  // Wall-clock time from the runtime's clock (the system's for a manager
  // made from a folder).
  SystemTime now() const;

 private:
  ModelManager(fs::path models_dir, std::optional<RecorderApp> app)
      : models_dir_(std::move(models_dir)), app_(std::move(app)) {}

  fs::path models_dir_;
  std::optional<RecorderApp> app_;
};

}  // namespace ql::models
