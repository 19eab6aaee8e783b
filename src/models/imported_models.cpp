#define QL_LOG_TARGET "quillory_recorder_lib::models"
// Importing a Whisper model file from elsewhere on the machine: copied into
// the models folder's "custom" sub-folder, or only referenced where it lies,
// and recorded in "imported_models.json".

#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/private_files.hpp"
#include "db/recording_queries.hpp"
#include "json/time.hpp"
#include "models/model_manager.hpp"

namespace ql::models {

namespace {

constexpr std::uintmax_t kSmallestImport = 1'000'000;
constexpr std::uintmax_t kLargestImport = 10'000'000'000;

// The display name made from a file name: every trailing ".bin" removed,
// every "ggml-" removed, "-" and "_" turned into blanks.
std::string imported_display_name(std::string name) {
  while (name.ends_with(".bin")) name.resize(name.size() - 4);
  for (std::size_t at; (at = name.find("ggml-")) != std::string::npos;) name.erase(at, 5);
  for (auto& c : name)
    if (c == '-' || c == '_') c = ' ';
  return name;
}

}  // namespace

Result<ImportedWhisperModel> ModelManager::import_model(const std::string& source_path, bool copy,
                                                        const std::optional<std::string>& custom_name) const {
  const fs::path source(source_path);
  std::error_code ec;
  if (!fs::exists(source, ec)) return fail(fmt::format("Source file does not exist: {}", source_path));
  const fs::path last = source.filename();
  if (last.empty() || path_text(last) != last.native()) return fail("Invalid file path");
  const std::string file_name = last.native();
  if (!file_name.ends_with(".bin")) return fail("File must be a .bin Whisper model file");
  // A FIFO or a device named like a model is refused here, before anything
  // reads it (a read would wait for a writer for ever).
  if (auto opened = open_regular_file_for_reading(source); !opened) {
    return fail(fmt::format("Could not read the model file: {}", regular_file_open_error_text(source, opened.error())));
  } else {
    ::close(*opened);
  }
  const auto size = fs::file_size(source, ec);
  if (ec) return fail(ec.message());
  if (size < kSmallestImport) return fail("File is too small to be a valid Whisper model");
  if (size > kLargestImport) return fail("File is too large (>10GB)");

  ImportedWhisperModel model;
  model.id = db::new_uuid_v4();
  model.size_mb = size / 1'000'000;
  model.file_name = file_name;
  model.is_copy = copy;
  if (copy) {
    // The copy is the user's alone from its first byte, as the program's
    // other files are: a copy that kept its source's mode (0644, 0666,
    // 0755) stayed open to others until the next start tightened it.
    const fs::path folder = models_dir() / kCustomFolder;
    if (const auto made = create_private_directories(folder)) return fail(made.message());
    const fs::path target = folder / fmt::format("{}_{}", model.id.substr(0, 8), file_name);
    if (auto copied = copy_file_privately(source, target); !copied)
      return fail(std::system_category().message(copied.error()));
    model.path = path_text(target);
  } else {
    model.path = source_path;
  }
  model.name = custom_name ? *custom_name : imported_display_name(file_name);
  model.imported_at = json::format_rfc3339(now(), json::Fraction::automatic, json::UtcOffset::plus_zero);
  model.exists = true;

  QL_TRY(update_imported_manifest([&](std::vector<ImportedWhisperModel>& models) -> Result<void> {
    models.push_back(model);
    return {};
  }));
  QL_INFO("", "Imported Whisper model: {} (copy={})", model.name, copy);
  return model;
}

}  // namespace ql::models
