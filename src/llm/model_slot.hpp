#pragma once
// The path of the local model the runner runs, one per application (the
// program has one application per process; the services record holds it). "Loading" a model only records
// its path here, after checking that the file exists and the runner can be
// found; nothing stays resident between requests. Safe for concurrent use:
// the lock is held only to copy or replace the path, never during a run.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

class LlmModelSlot {
 public:
  // The path while a file is there: one removed since it was set (deleted
  // by hand, its disk unmounted) empties the slot and gives none, so the
  // next use loads the model installed now instead of failing on the gone
  // one. Looks at the file outside the lock.
  std::optional<std::filesystem::path> get() const;
  void set(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
  }
  // True when a path was set.
  bool clear() {
    std::lock_guard lock(mutex_);
    return std::exchange(path_, std::nullopt).has_value();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::optional<std::filesystem::path> path_;
};

// Records `path` in the record's slot after checking that it exists ("Model
// file not found: {}" with the quoted path) and that the record's runner
// search finds the runner (its error); logs "LLM model path set: {}". A
// failure leaves the slot as it was.
Result<void> set_llm_model_path(const LlmServices& llm, const std::filesystem::path& path);
// Unsets the slot; logs "LLM model path cleared" when a path was set.
void clear_llm_model_path(LlmModelSlot& slot);
bool is_llm_model_loaded(const LlmModelSlot& slot);
// The slot's path as text (bytes that are not UTF-8 as U+FFFD), or none.
std::optional<std::string> get_llm_model_path(const LlmModelSlot& slot);

}  // namespace ql::llm
