#define QL_LOG_TARGET "quillory_recorder_lib::llm::inference"
#include "llm/model_slot.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "llm/runner_location.hpp"
#include "models/model_manager.hpp"

namespace ql::llm {

Result<void> set_llm_model_path(const LlmServices& llm, const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || ec) return fail(fmt::format("Model file not found: {}", quoted_path(path)));
  QL_TRY(locate_llama_run_binary(runner_search(llm)));
  llm.model_slot->set(path);
  QL_INFO("", "LLM model path set: {}", models::path_text(path));
  return {};
}

void clear_llm_model_path(LlmModelSlot& slot) {
  if (slot.clear()) QL_INFO("", "LLM model path cleared");
}

bool is_llm_model_loaded(const LlmModelSlot& slot) { return slot.get().has_value(); }

std::optional<std::string> get_llm_model_path(const LlmModelSlot& slot) {
  auto path = slot.get();
  if (!path) return std::nullopt;
  return models::path_text(*path);
}

}  // namespace ql::llm
