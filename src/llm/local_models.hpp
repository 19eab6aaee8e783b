#pragma once
// The local language models: the folder of GGUF files the runner runs
// ("models/llm" in the application data folder), the user's choice among
// them ("active_llm.txt"), the rule that picks the file to run, and the
// fixed catalogue of downloadable models. Nothing is cached: every call
// reads the folder again, and no call locks anything, so any thread may
// call at any time.
//
// A model file is named by a plain file name directly in the folder: a name
// holding a path separator or NUL, or "." or "..", never resolves, so what
// the front end sends (or someone writes into "active_llm.txt") cannot
// reach a file outside the folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ql::llm {

namespace fs = std::filesystem;

inline constexpr const char* kActiveLlmFile = "active_llm.txt";

// One downloadable model.
struct LlmCatalogEntry {
  std::string name;
  std::string file_name;
  // The hub's address, "/", the uploader, "/", the repository,
  // "/resolve/main/" and the file name.
  std::string url;
  std::string parameters;
  std::string description;
  std::uint64_t size_mb = 0;
  std::uint64_t context_length = 0;
  // Lower-case hex SHA-256 of the file, when its content is pinned: a
  // download that does not match is never installed.
  std::optional<std::string> sha256;
  bool operator==(const LlmCatalogEntry&) const = default;
};

// Where the catalogue's files come from: the model hub and the two
// uploaders (the Llama and Mistral files, the TinyLlama file).
struct LlmModelHosts {
  std::string hub_base = "https://huggingface.co";
  std::string owner = "bartowski";
  std::string tinyllama_owner = "TheBloke";
};

// The five downloadable models, in their fixed order.
std::vector<LlmCatalogEntry> list_llm_model_catalog(const LlmModelHosts& hosts = {});

// The file names tried, in order, when no chosen model is present.
std::vector<std::string_view> preferred_llm_files();

// The models folder of an application.
class LlmModelManager {
 public:
  // The application data folder joined with "models" and "llm", created with
  // its parents when missing. Errors: the data folder cannot be determined,
  // or the folder cannot be created (the file system's text).
  static Result<LlmModelManager> create();
  // The same, under a given application data folder.
  static Result<LlmModelManager> in_data_folder(const fs::path& app_data_dir);

  const fs::path& dir() const { return dir_; }

  // The chosen file name: "active_llm.txt" trimmed of white space; none when
  // the file is missing, unreadable, not UTF-8, blank, or holds no plain
  // file name.
  std::optional<std::string> read_active_llm_model() const;
  // With a name: writes it, exactly, as the whole content of
  // "active_llm.txt" (errors: the file system's text). Without: removes the
  // file; a failed removal is ignored.
  Result<void> write_active_llm_model(const std::optional<std::string>& file_name) const;
  // The names of the folder's entries that end in ".gguf" (case-sensitive,
  // folders too), in the order the folder lists them; empty when it cannot
  // be listed.
  std::vector<std::string> list_installed_llm_files() const;
  // Whether an entry of that plain name exists in the folder (any kind).
  bool is_model_file_installed(std::string_view file_name) const;
  // The file to run: the chosen one when it exists, else the first of the
  // preference list present, else the first installed file; none otherwise.
  std::optional<fs::path> resolve_llm_model_path() const;
  // Removes the file when it exists ("Deleted LLM model: {}"); a missing file
  // is success. Errors: a name that is not a plain file name, the removal's
  // text.
  Result<void> delete_llm_model_file(std::string_view file_name) const;

 private:
  explicit LlmModelManager(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
};

}  // namespace ql::llm
