// Answers questions about installed models by looking at the disk, and keeps the user's choice in
// a small text file. A manager comes from `create`, which ensures the folder and copies the
// catalogue, so sources replaced later do not reach it. The download code uses two of the free
// functions: one finds the unpacked files, the other runs the completeness check and announces the
// result.
#define QL_LOG_TARGET "quillory_recorder_lib::models::parakeet"
#include "models/parakeet_manager.hpp"

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "models/model_manager.hpp"
#include "models/model_sources.hpp"

namespace ql::models {

namespace fs = std::filesystem;

namespace {

constexpr const char* kActiveFile = "active_model.txt";

// The id becomes the last part of a path that is deleted with all its content, so it has to name
// one entry below the folder. "..", "a/b" and "C:" are refused; "my-model" passes even if no
// catalogue lists it.
bool plain_folder_name(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\:") == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

// Looks at the entry itself, so a link whose target is gone still exists here; a path that cannot
// be examined counts as absent.
bool parakeet_entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

Result<ParakeetModelManager> ParakeetModelManager::create(const ModelServices& services) {
  auto data = app_data_dir();
  if (!data) return fail(fmt::format("Could not resolve the application data folder ({})", kNoDataFolderReason));
  fs::path dir = *data / "models" / "parakeet";
  std::error_code ec;
  if (fs::status(dir, ec).type() == fs::file_type::not_found || ec) {
    ec.clear();
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
  }
  QL_INFO("", "ParakeetModelManager initialized: {}", path_text(dir));
  return ParakeetModelManager(std::move(dir), services.events, model_sources(services)->parakeet);
}

std::optional<std::string> ParakeetModelManager::read_active_parakeet_model() const {
  auto text = read_file(dir_ / kActiveFile);
  if (!text) return std::nullopt;
  auto trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<void> ParakeetModelManager::write_active_parakeet_model(const std::optional<std::string>& id) const {
  const fs::path file = dir_ / kActiveFile;
  std::error_code ec;
  if (id) return write_file_atomically(file, *id);
  if (!parakeet_entry_exists(file)) return {};
  fs::remove(file, ec);
  if (ec) return fail(ec.message());
  return {};
}

Result<void> ParakeetModelManager::remove_parakeet_model_folder(std::string_view id) const {
  if (!plain_folder_name(id)) return fail(fmt::format("Unknown Parakeet model: {}", id));
  const fs::path folder = dir_ / std::string(id);
  // An absent folder is success, so deleting a model twice is not an error.
  if (!parakeet_entry_exists(folder)) return {};
  std::error_code ec;
  // remove_all removes a link itself, never what it points at.
  fs::remove_all(folder, ec);
  if (ec) return fail(ec.message());
  QL_INFO("", "Deleted Parakeet model: {}", id);
  return {};
}

// Each file is measured by itself, so a short file is not made up for by the size of the others.
// The catalogue lookup comes first, so an unlisted `id` never becomes a path.
bool ParakeetModelManager::parakeet_model_files_complete(std::string_view id) const {
  auto model = find_parakeet_model(catalogue_, id);
  if (!model) return false;
  const fs::path folder = dir_ / model->id;
  if (!parakeet_entry_exists(folder)) return false;
  for (const auto& file : model->files) {
    const fs::path path = folder / file.name;
    if (!parakeet_entry_exists(path)) return false;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
      QL_WARN("", "Failed to inspect Parakeet model file {} at {}: {}", file.name, path_text(path), ec.message());
      return false;
    }
    if (size < parakeet_size_threshold(file.size_bytes)) {
      QL_WARN("", "Parakeet model file {} is incomplete: {}", file.name, path_text(path));
      return false;
    }
  }
  return true;
}

std::vector<std::string> ParakeetModelManager::list_installed() const {
  std::vector<std::string> ids;
  for (const auto& m : catalogue_)
    if (parakeet_model_files_complete(m.id)) ids.push_back(m.id);
  return ids;
}

// Wants regular files: a link or a folder with the right name does not count.
bool parakeet_files_present(const fs::path& folder, const ParakeetModelInfo& model) {
  for (const auto& file : model.files) {
    std::error_code ec;
    if (fs::symlink_status(folder / file.name, ec).type() != fs::file_type::regular) return false;
  }
  return true;
}

Result<fs::path> extract_parakeet_archive(const fs::path& unpack_dir, const ParakeetModelInfo& model) {
  if (parakeet_files_present(unpack_dir, model)) return unpack_dir;
  // A depth-first walk with an explicit stack. Each subfolder is tested when it is met and stacked
  // only when it lacks the files, so the first match ends the search.
  std::vector<fs::path> stack{unpack_dir};
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail(ec.message());
      // A link to a folder is not a folder here: the search stays inside.
      if (it->symlink_status(ec).type() != fs::file_type::directory) continue;
      if (parakeet_files_present(it->path(), model)) return it->path();
      stack.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it; the error has to be caught here.
    if (ec) return fail(ec.message());
  }
  return fail(fmt::format("Extracted archive did not contain required Parakeet files for {}", model.id));
}

Result<fs::path> validate_parakeet_download(const ParakeetModelManager& manager, std::string_view id,
                                            const fs::path& model_dir) {
  // The event goes out after the check, so a listener can rely on the files being there. If
  // emitting fails, the caller gets that error although the files stay in place.
  if (!manager.parakeet_model_files_complete(id))
    return fail(fmt::format("Parakeet model {} did not pass post-download validation", id));
  QL_TRY(manager.events().emit("parakeet-download-complete",
                               nlohmann::ordered_json{{"modelDir", path_text(model_dir)}, {"modelId", id}}));
  QL_INFO("", "Parakeet model {} download complete", id);
  return model_dir;
}

}  // namespace ql::models
