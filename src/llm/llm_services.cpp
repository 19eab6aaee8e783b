/*
 * Builds the language-model record on the application's own runtime, event bus and settings.
 */
#include "llm/llm_services.hpp"

#include "llm/model_files.hpp"
#include "llm/model_slot.hpp"
#include "llm/ollama.hpp"
#include "llm/runner_location.hpp"

namespace ql::llm {

// Each call makes new slots, so only copies of one record share a model; records from two calls do
// not.
LlmServices make_llm_services(platform::AppHandle& app) {
  return LlmServices{app.runtime,
                     app.events,
                     app.settings,
                     std::make_shared<LlmModelSlot>(),
                     std::make_shared<ServiceSlot<const LlmModelSources>>(),
                     std::make_shared<ServiceSlot<const RunnerSearch>>(),
                     std::make_shared<ServiceSlot<const OllamaServer>>(),
                     app};
}

}  // namespace ql::llm
