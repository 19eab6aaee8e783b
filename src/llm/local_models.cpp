// Keeps the folder of local model files and answers which file to run. The manager is made by
// create or in_data_folder, which ensure that the folder exists, and its other methods work on
// that path. The user's choice is a small text file beside the models; resolve_llm_model_path
// reads it, then tries the preference list, then whatever else is installed. Names from outside
// are tested as plain file names before they are joined to the folder.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::models"
#include "llm/local_models.hpp"

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "db/text.hpp"
#include "models/model_manager.hpp"

namespace ql::llm {

namespace {

// A path exists when the file system reports metadata for it.
bool model_path_exists(const fs::path& p) {
  // The error_code form does not throw on a file-system error; such an error counts as absent.
  // exists follows symbolic links, so a link whose target is gone is absent too.
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

}  // namespace

std::vector<LlmCatalogEntry> list_llm_model_catalog(const LlmModelHosts& hosts) {
  auto entry = [&](const char* name, const char* file, const std::string& owner, const char* repository,
                   const char* parameters, const char* description, std::uint64_t size_mb,
                   std::uint64_t context_length) {
    return LlmCatalogEntry{name,       file,        fmt::format("{}/{}/{}/resolve/main/{}", hosts.hub_base, owner, repository, file),
                           parameters, description, size_mb,
                           context_length, std::nullopt};
  };
  return {
      entry("Llama 3.2 3B (Recommended)", "Llama-3.2-3B-Instruct-Q4_K_M.gguf", hosts.owner, "Llama-3.2-3B-Instruct-GGUF",
            "3B", "Best quality/speed balance (~2GB)", 2020, 131072),
      entry("Llama 3.2 1B", "Llama-3.2-1B-Instruct-Q8_0.gguf", hosts.owner, "Llama-3.2-1B-Instruct-GGUF", "1B",
            "Fast, good for quick summaries (~1.3GB)", 1320, 131072),
      entry("Llama 3.2 3B (High Quality)", "Llama-3.2-3B-Instruct-Q8_0.gguf", hosts.owner, "Llama-3.2-3B-Instruct-GGUF",
            "3B", "Best 3B quality (~3.7GB)", 3660, 131072),
      entry("Mistral 7B v0.3", "Mistral-7B-Instruct-v0.3-Q4_K_M.gguf", hosts.owner, "Mistral-7B-Instruct-v0.3-GGUF",
            "7B", "Top quality, needs 8GB+ RAM (~4.4GB)", 4370, 32768),
      entry("TinyLlama 1.1B", "tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf", hosts.tinyllama_owner,
            "TinyLlama-1.1B-Chat-v1.0-GGUF", "1.1B", "Smallest option, basic quality (~700MB)", 669, 2048),
  };
}

// The order is the rule: with both the Mistral and the 1B Llama file present and no choice made,
// Mistral is run. The list also names files the catalogue does not offer, which can be present by
// other means. The views point at string literals, so they stay valid after the vector is gone.
std::vector<std::string_view> preferred_llm_files() {
  return {"Mistral-7B-Instruct-v0.3-Q4_K_M.gguf", "Llama-3.2-3B-Instruct-Q8_0.gguf",
          "Phi-3.5-mini-instruct-Q4_K_M.gguf",    "Llama-3.2-3B-Instruct-Q4_K_M.gguf",
          "Qwen2.5-3B-Instruct-Q4_K_M.gguf",      "qwen2.5-3b-instruct-q4_k_m.gguf",
          "Llama-3.2-1B-Instruct-Q8_0.gguf",      "tinyllama-1.1b-chat-v1.0.Q8_0.gguf",
          "tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf"};
}

Result<LlmModelManager> LlmModelManager::create() {
  auto data = app_data_dir();
  if (!data) return fail("Could not resolve the application data folder (neither XDG_DATA_HOME nor HOME is set)");
  return in_data_folder(*data);
}

Result<LlmModelManager> LlmModelManager::in_data_folder(const fs::path& app_data_dir) {
  fs::path dir = app_data_dir / "models" / "llm";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // A folder that already exists is not an error for create_directories, so repeated calls
  // succeed.
  if (ec) return fail(ec.message());
  return LlmModelManager(std::move(dir));
}

// The name returned need not belong to an existing file; resolve_llm_model_path tests that itself.
// Trimming lets a file edited by hand end in a newline.
std::optional<std::string> LlmModelManager::read_active_llm_model() const {
  const fs::path file = dir_ / kActiveLlmFile;
  if (!model_path_exists(file)) return std::nullopt;
  auto text = read_file(file);
  if (!text || !ql::text::is_valid_utf8(*text)) return std::nullopt;
  const auto trimmed = text::trim_white_space(*text);
  // The file is outside input too: a hand-edited path never leaves the folder.
  if (trimmed.empty() || !models::is_plain_file_name(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

Result<void> LlmModelManager::write_active_llm_model(const std::optional<std::string>& file_name) const {
  const fs::path file = dir_ / kActiveLlmFile;
  if (file_name) return write_file_atomically(file, *file_name);
  std::error_code ignored;
  fs::remove(file, ignored);
  return {};
}

std::vector<std::string> LlmModelManager::list_installed_llm_files() const {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir_, ec);
  if (ec) return names;
  // increment reports through ec where ++ would throw. A failure part-way ends the listing and
  // keeps the names gathered so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.size() >= 5 && name.ends_with(".gguf") && ql::text::is_valid_utf8(name)) names.push_back(name);
  }
  return names;
}

bool LlmModelManager::is_model_file_installed(std::string_view file_name) const {
  if (!models::is_plain_file_name(file_name)) return false;
  std::error_code ec;
  // symlink_status looks at the entry itself, not at a link's target. A link to a missing file
  // therefore counts as installed here, though resolve_llm_model_path passes over it.
  return fs::symlink_status(dir_ / std::string(file_name), ec).type() != fs::file_type::not_found && !ec;
}

// Each candidate is tested on disk when its turn comes. If the chosen file was deleted and only
// "custom.gguf" is left, the first two steps find nothing and the listing supplies it. With
// several such files the pick follows the directory's order, which is unspecified.
std::optional<fs::path> LlmModelManager::resolve_llm_model_path() const {
  if (auto chosen = read_active_llm_model())
    if (model_path_exists(dir_ / *chosen)) return dir_ / *chosen;
  for (auto name : preferred_llm_files())
    if (model_path_exists(dir_ / name)) return dir_ / name;
  for (const auto& name : list_installed_llm_files())
    if (model_path_exists(dir_ / name)) return dir_ / name;
  return std::nullopt;
}

// The stored choice is left alone: it may go on naming the deleted file, and
// resolve_llm_model_path then moves on to the next candidate.
Result<void> LlmModelManager::delete_llm_model_file(std::string_view file_name) const {
  if (!models::is_plain_file_name(file_name))
    return fail(fmt::format("Invalid model file name: {}", file_name));
  const fs::path path = dir_ / std::string(file_name);
  if (!model_path_exists(path)) return {};
  std::error_code ec;
  // remove takes away a single entry, so a folder of that name that still has contents gives an
  // error and is not emptied.
  fs::remove(path, ec);
  if (ec) return fail(ec.message());
  QL_INFO("", "Deleted LLM model: {}", file_name);
  return {};
}

}  // namespace ql::llm
