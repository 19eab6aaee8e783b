#define QL_LOG_TARGET "quillory_recorder_lib::llm::inference"
#include "llm/model_slot.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "llm/runner_location.hpp"
#include "models/model_manager.hpp"

namespace ql::llm {

std::shared_ptr<LlmModelSlot> llm_model_slot(const platform::AppHandle& app) {
  if (auto found = app.state.try_get<LlmModelSlot>()) return found;
  auto made = std::make_shared<LlmModelSlot>();
  if (app.state.manage(made)) return made;
  return app.state.try_get<LlmModelSlot>();
}

Result<void> set_llm_model_path(const platform::AppHandle& app, const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || ec) return fail(fmt::format("Model file not found: {}", quoted_path(path)));
  QL_TRY(locate_llama_run_binary(runner_search(app)));
  llm_model_slot(app)->set(path);
  QL_INFO("", "LLM model path set: {}", models::path_text(path));
  return {};
}

void clear_llm_model_path(const platform::AppHandle& app) {
  if (llm_model_slot(app)->clear()) QL_INFO("", "LLM model path cleared");
}

bool is_llm_model_loaded(const platform::AppHandle& app) { return llm_model_slot(app)->get().has_value(); }

std::optional<std::string> get_llm_model_path(const platform::AppHandle& app) {
  auto path = llm_model_slot(app)->get();
  if (!path) return std::nullopt;
  return models::path_text(*path);
}

}  // namespace ql::llm
