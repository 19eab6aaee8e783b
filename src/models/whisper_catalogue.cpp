// Builds the fixed list of downloadable Whisper models and decides which model file on disk local
// transcription uses. The choice falls through in steps: a file named by the caller, then the
// active model, then a search of preferred names, installed files and imported models. No state is
// kept here: the functions that ask about active or installed models make their own ModelManager
// from the application's parts on every call. The recommended model is looked up in the same list
// that offers the downloads.
#define QL_LOG_TARGET "quillory_recorder_lib::models"
#include "models/whisper_catalogue.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "models/model_manager.hpp"

namespace ql::models {

namespace {

// Looks at the entry itself without following a symbolic link, so a link counts as present
// whatever it points to. A status that cannot be read counts as absent, because ec is tested after
// the call has set it.
bool catalogue_entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::string hub_file_url(const WhisperModelHosts& hosts, std::string_view repository, std::string_view file_name) {
  return fmt::format("{}/{}/resolve/main/{}", hosts.hub_base, repository, file_name);
}

}  // namespace

std::vector<WhisperModelInfo> whisper_model_catalogue(const WhisperModelHosts& hosts) {
  const std::string converted = hosts.whisper_cpp_owner + "/whisper.cpp";
  auto entry = [&](const char* name, const char* file, std::string_view repository, std::uint64_t size,
                   const char* description) {
    // The size is in millions of bytes and also sets download_model's limits: 336 here gives a
    // floor of 326,000,000 bytes. The checksum member is left out and so stays empty, which means
    // no digest is compared for these entries.
    return WhisperModelInfo{name, file, hub_file_url(hosts, repository, file), size, description};
  };
  return {
      entry("Distil Small (English)", "ggml-distil-small.en.bin", "distil-whisper/distil-small.en", 336,
            "2x faster than Small, great accuracy (recommended for English)"),
      entry("Distil Medium (English)", "ggml-medium-32-2.en.bin", "distil-whisper/distil-medium.en", 794,
            "2x faster than Medium, excellent accuracy (English-only)"),
      entry("Distil Large V3 (Multilingual)", "ggml-distil-large-v3.bin", "distil-whisper/distil-large-v3-ggml", 1520,
            "Best Distil model, 5x faster than Large, multilingual"),
      entry("Whisper Tiny (Multilingual)", "ggml-tiny.bin", converted, 78, "Fastest, lowest quality (good for testing)"),
      entry("Whisper Base (Multilingual)", "ggml-base.bin", converted, 148, "Good balance of speed and quality"),
      entry("Whisper Small (Multilingual)", "ggml-small.bin", converted, 488, "Better quality, slower"),
      entry("Whisper Medium (Multilingual)", "ggml-medium.bin", converted, 1534, "High quality, much slower"),
  };
}

std::optional<WhisperModelInfo> catalogue_entry(std::string_view file_name, const WhisperModelHosts& hosts) {
  // The list is a temporary that lives until the loop ends, so the match is copied into the result
  // before the list goes away. Names are compared exactly, including case.
  for (auto& m : whisper_model_catalogue(hosts))
    if (m.file_name == file_name) return m;
  return std::nullopt;
}

std::optional<fs::path> find_whisper_model(const RecorderApp& app) {
  auto manager = ModelManager::create(app);
  if (!manager) {
    QL_ERROR("", "Failed to create ModelManager: {}", manager.error().message);
    return std::nullopt;
  }
  // An active model whose path does not resolve, or resolves to nothing on disk, is only logged,
  // and the search goes on as if none were set.
  if (auto active = manager->get_active_model()) {
    if (auto path = manager->resolve_model_path(*active); path && catalogue_entry_exists(*path)) {
      QL_INFO("", "Using active Whisper model override: {} at {}", *active, path_text(*path));
      return path;
    }
    QL_WARN("", "Active Whisper model override not found: {}", *active);
  }
  QL_INFO("", "Searching for Whisper models");
  // The first hit wins, so the order of PREFERRED_WHISPER_FILES is the ranking: with both
  // ggml-small.bin and ggml-tiny.bin installed, the small model is chosen.
  for (auto name : PREFERRED_WHISPER_FILES) {
    const fs::path path = manager->models_dir() / std::string(name);
    if (catalogue_entry_exists(path)) {
      QL_INFO("", "Found preferred Whisper model");
      return path;
    }
  }
  // Reached only when no preferred name is present, so this picks up models with other file names,
  // in the order the manager lists them.
  const auto installed = manager->list_installed_model_files();
  QL_INFO("", "Found {} installed Whisper model(s)", installed.size());
  for (const auto& name : installed) {
    const fs::path path = manager->models_dir() / name;
    if (catalogue_entry_exists(path)) {
      QL_INFO("", "Found installed Whisper model");
      return path;
    }
  }
  const auto imported = manager->list_imported_models();
  QL_INFO("", "Found {} imported models", imported.size());
  for (const auto& m : imported) {
    if (m.exists) {
      QL_INFO("", "Found imported Whisper model");
      return fs::path(m.path);
    }
  }
  QL_WARN("", "No Whisper models found. Please download a model from Settings → AI & Models.");
  return std::nullopt;
}

Result<fs::path> choose_whisper_model_file(const RecorderApp& app, const std::optional<fs::path>& explicit_file) {
  if (explicit_file) return *explicit_file;
  // The resolved path is returned without the entry check find_whisper_model makes. That search
  // therefore runs only when the manager cannot be made, no model is active or the active one does
  // not resolve.
  if (auto manager = ModelManager::create(app))
    if (auto active = manager->get_active_model())
      if (auto path = manager->resolve_model_path(*active)) return *path;
  if (auto found = find_whisper_model(app)) return *found;
  return fail(transcription::kNoWhisperModel);
}

transcription::WhisperModelFile whisper_model_file_choice(RecorderApp app, std::optional<fs::path> explicit_file) {
  // Both values are moved into the closure, so it does not depend on the caller's variables. The
  // choice is made at each call of the closure, not when it is created, so a model activated in
  // between can be picked up.
  return [app = std::move(app), explicit_file = std::move(explicit_file)] {
    return choose_whisper_model_file(app, explicit_file);
  };
}

std::optional<std::string> resolve_local_transcription_model(const RecorderApp& app) {
  std::vector<std::string> installed;
  // A manager that cannot be made leaves the list empty and the active model unset, so failure
  // ends in the same "none" as having no model.
  if (auto manager = ModelManager::create(app)) installed = manager->list_installed_model_files();
  std::optional<std::string> active;
  if (auto manager = ModelManager::create(app)) active = manager->get_active_model();
  bool resolved = false;
  if (active)
    if (auto manager = ModelManager::create(app)) resolved = manager->resolve_model_path(*active).has_value();
  if (!installed.empty() || resolved) return std::string("whisper");
  return std::nullopt;
}

WhisperModelInfo recommended_whisper_model(const std::optional<std::string>& transcription_language) {
  // Only a language set to English gets an English-only model: the model
  // list shows those for English alone, and a detected language may be
  // any.
  const bool multilingual = transcription_language != "en";
  // The lookup's answer is dereferenced directly, so both file names must stay in
  // whisper_model_catalogue. An absent setting compares unequal to "en" and takes the multilingual
  // model, as "auto" and "en-US" do.
  return *catalogue_entry(multilingual ? "ggml-distil-large-v3.bin" : "ggml-distil-small.en.bin");
}

std::string missing_whisper_model_message(const WhisperModelInfo& recommended) {
  return fmt::format("No Whisper model is installed. Download {} ({}, {} MB) in Settings → AI & Models.",
                     recommended.name, recommended.file_name, recommended.size_mb);
}

}  // namespace ql::models
