#pragma once
// What the front end does with the local model files: list the catalogue
// with each model's installed state and memory estimate, list the files
// present, choose the active model, delete a file, and download a catalogue
// model with progress ("llm-download-progress") and cancellation (the
// download cancellation registry, keyed by the file name).
//
// A download is installed only when it is whole and sound: the server
// answered with a success status, the body is as long as announced, it
// begins with the GGUF magic and, where the catalogue pins one, it matches
// its SHA-256. Only one download of a model runs at a time, and a model is
// not deleted while it downloads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "llm/llm_services.hpp"
#include "llm/local_models.hpp"
#include "models/model_fetch.hpp"

namespace ql::llm {

// Where downloads come from: the built-in catalogue, or one put in the
// services record's slot (a test points it at a loopback host).
struct LlmModelSources {
  std::vector<LlmCatalogEntry> catalogue = list_llm_model_catalog();
  models::ModelHttpSettings http{};
};
// The record's sources, else the built-in ones.
std::shared_ptr<const LlmModelSources> llm_model_sources(const LlmServices& llm);

// One catalogue entry as the front end sees it (keys in this order).
struct LlmModelInfo {
  std::string name;
  std::string file_name;
  std::uint64_t size_mb = 0;
  std::string parameters;
  std::uint32_t context_length = 0;
  std::string description;
  bool installed = false;
  std::uint32_t ram_estimate_mb = 0;
  bool operator==(const LlmModelInfo&) const = default;
};
inline auto json_declaration(std::type_identity<LlmModelInfo>) {
  using namespace json::decl;
  return record<LlmModelInfo>(
      "LlmModelInfo", field("name", &LlmModelInfo::name), field("file_name", &LlmModelInfo::file_name),
      field("size_mb", &LlmModelInfo::size_mb), field("parameters", &LlmModelInfo::parameters),
      field("context_length", &LlmModelInfo::context_length), field("description", &LlmModelInfo::description),
      field("installed", &LlmModelInfo::installed), field("ram_estimate_mb", &LlmModelInfo::ram_estimate_mb));
}

// 800 for "1B" and "1.1B", 1800 for "3B", 4500 for "7B"; any other label
// size_mb × 0.8, truncated, within 32 bits.
std::uint32_t ram_estimate_mb(const LlmCatalogEntry& entry);

// Every catalogue entry of the record's sources, in order, with its
// installed state.
Result<std::vector<LlmModelInfo>> available_llm_models(const LlmServices& llm);
// The models folder (LlmModelManager::create) is the only state these read.
Result<std::vector<std::string>> installed_llm_models();
Result<std::optional<std::string>> active_llm_model();
// Errors: a name that is not a plain file name, the file system's text.
// A model of another file in `slot` is unloaded: the next use loads the
// chosen one.
Result<void> set_active_llm_model(LlmModelSlot& slot, const std::optional<std::string>& file_name);
// False for a name that is not a plain file name.
Result<bool> is_llm_model_installed(const std::string& file_name);
// Clears the model slot when its path holds the name, then deletes the file
// (a missing one is success) and clears the choice when it named the file.
// Errors: a name that is not a plain file name, "Cannot delete {} while it
// is being downloaded", the file system's text.
Result<void> delete_llm_model(LlmModelSlot& slot, const std::string& file_name);

// Downloads the catalogue entry `file_name` of the record's sources into the
// models folder, with progress on the record's events; success
// also when it is present already (longer than 90 % of its size). Errors:
// "Model {} not found", "{} is already being downloaded", "cancelled",
// "Download incomplete: got {} bytes, expected {} bytes", "Downloaded file
// is not a GGUF model: {}", "Downloaded file does not match its checksum:
// {}", and the fetch's sentences for an unreachable host, a refusing
// status and a file that could not be written (models/model_fetch.hpp).
Task<Result<void>> download_llm_model(const LlmServices& llm, std::string file_name);

}  // namespace ql::llm
