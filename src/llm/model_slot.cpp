// Sets, reads and clears the path of the local model, with the checks that guard it. A path enters
// through set_llm_model_path only after the file, its header and the runner have been checked.
// Every later read goes through LlmModelSlot::get, which looks at the disk again and empties the
// slot when the file has gone.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::inference"
#include "llm/model_slot.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "llm/gguf_file.hpp"
#include "llm/runner_location.hpp"
#include "models/model_manager.hpp"

namespace ql::llm {

std::optional<std::filesystem::path> LlmModelSlot::get() const {
  std::optional<std::filesystem::path> path;
  {
    std::lock_guard lock(mutex_);
    path = path_;
  }
  if (!path) return std::nullopt;
  std::error_code ec;
  // With an error code, exists gives false instead of throwing when the lookup itself fails, so a
  // path that cannot be examined is treated as gone too.
  if (std::filesystem::exists(*path, ec)) return path;
  {
    std::lock_guard lock(mutex_);
    // Another thread may have set a new path meanwhile: that one stays.
    if (path_ != path) return path_;
    path_.reset();
  }
  QL_WARN("", "LLM model file {} is gone; the model path was cleared", quoted_path(*path));
  return std::nullopt;
}

Result<void> set_llm_model_path(const LlmServices& llm, const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || ec) return fail(fmt::format("Model file not found: {}", quoted_path(path)));
  // The runner aborts on some damaged headers instead of failing: such a
  // file never reaches it.
  if (auto refusal = gguf_runner_refusal(path)) {
    QL_WARN("", "Refusing the local model {}: {}", quoted_path(path), *refusal);
    return fail(fmt::format("The local model file {} cannot be used: {}. Download it again or choose another model.",
                            models::path_text(path.filename()), *refusal));
  }
  // Only the success of the search counts here; the location found is not kept. It must precede
  // set, so that a missing runner leaves the earlier path in place.
  QL_TRY(locate_llama_run_binary(runner_search(llm)));
  llm.model_slot->set(path);
  QL_INFO("", "LLM model path set: {}", models::path_text(path));
  return {};
}

void clear_llm_model_path(LlmModelSlot& slot) {
  if (slot.clear()) QL_INFO("", "LLM model path cleared");
}

// Asking can change the slot, because get drops a path whose file is gone.
bool is_llm_model_loaded(const LlmModelSlot& slot) { return slot.get().has_value(); }

std::optional<std::string> get_llm_model_path(const LlmModelSlot& slot) {
  auto path = slot.get();
  if (!path) return std::nullopt;
  return models::path_text(*path);
}

}  // namespace ql::llm
