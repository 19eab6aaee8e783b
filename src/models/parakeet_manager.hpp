#pragma once
// The Parakeet folder (the models folder's "parakeet"): one folder per
// installed model, named after its id, and "active_model.txt" naming the
// user's choice. A model counts as installed exactly while every one of its
// files is at least 90 % of its catalogue size. Nothing is cached: every
// question is answered from the file system when it is asked.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "models/model_services.hpp"
#include "models/parakeet_catalogue.hpp"

namespace ql::models {

class ParakeetModelManager {
 public:
  // ParakeetModelManager::new: creates the folder when missing. Fails when
  // no data folder resolves or the folder cannot be made. The catalogue is
  // the services' sources'; a download is announced on their events.
  static Result<ParakeetModelManager> create(const ModelServices& services);

  const std::filesystem::path& parakeet_dir() const { return dir_; }
  EventBus& events() const { return *events_; }
  // The catalogue this manager judges against (the application's sources).
  const std::vector<ParakeetModelInfo>& catalogue() const { return catalogue_; }

  // Trimmed content of "active_model.txt"; none when missing, unreadable or
  // blank. Not checked against the catalogue.
  std::optional<std::string> read_active_parakeet_model() const;
  // Writes the id as the whole file (atomically), or removes the file.
  Result<void> write_active_parakeet_model(const std::optional<std::string>& id) const;
  // Deletes the model's folder (links inside are removed, never followed).
  // "Unknown Parakeet model: {}" for an id that is not one plain name.
  Result<void> remove_parakeet_model_folder(std::string_view id) const;
  // The completeness rule; an id outside the catalogue is never complete.
  bool parakeet_model_files_complete(std::string_view id) const;
  // The ids of the complete models, in catalogue order.
  std::vector<std::string> list_installed() const;

 private:
  ParakeetModelManager(std::filesystem::path dir, EventBus& events, std::vector<ParakeetModelInfo> catalogue)
      : dir_(std::move(dir)), events_(&events), catalogue_(std::move(catalogue)) {}
  std::filesystem::path dir_;
  EventBus* events_;
  std::vector<ParakeetModelInfo> catalogue_;
};

// True when every one of the model's files is an entry directly in `folder`
// (sizes not looked at).
bool parakeet_files_present(const std::filesystem::path& folder, const ParakeetModelInfo& model);

// The folder at any depth below `unpack_dir` (itself included) that directly
// holds all of the model's files. Links are never followed, and the answer
// always lies inside `unpack_dir`. "Extracted archive did not contain
// required Parakeet files for {}" when there is none.
Result<std::filesystem::path> extract_parakeet_archive(const std::filesystem::path& unpack_dir,
                                                       const ParakeetModelInfo& model);

// Checks the model against its thresholds, emits
// "parakeet-download-complete" {modelDir, modelId} and answers the folder.
// "Parakeet model {} did not pass post-download validation" otherwise.
Result<std::filesystem::path> validate_parakeet_download(const ParakeetModelManager& manager, std::string_view id,
                                                         const std::filesystem::path& model_dir);

}  // namespace ql::models
