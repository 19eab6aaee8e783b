/*
 * Builds the one record that the language-model code works through, from the application's parts,
 * the records handed in and newly made shared state. The shared pointers let copies of the record
 * see the same model slot, run gate and warm runner.
 */
#include "program/llm_services.hpp"

#include "core/processors.hpp"
#include "llm/local_runs.hpp"
#include "llm/warm_runner.hpp"
#include "llm/prompt_tokens.hpp"
#include "llm/model_files.hpp"
#include "llm/model_slot.hpp"
#include "llm/ollama.hpp"
#include "llm/runner_location.hpp"
#include "platform/linux/procfs_run_queue_waits.hpp"

namespace ql::program {

// Each call makes new shared state: two records from two calls would have separate model slots and
// admit local runs through separate gates, so users of the language models need copies of one
// record.
llm::LlmServices llm_services(platform::AppHandle& app, std::shared_ptr<providers::ProviderServices> providers,
                              std::shared_ptr<cloud::CloudServices> cloud,
                              std::shared_ptr<const models::ModelServices> speech_models,
                              std::shared_ptr<TranscriptionActivity> transcriptions) {
  // The values are matched to the record's fields by position, so a field added or moved there
  // needs the same change here. `transcriptions` goes into the run gate alone.
  return llm::LlmServices{app.runtime,
                          app.events,
                          app.settings,
                          std::make_shared<llm::LlmModelSlot>(),
                          std::make_shared<ServiceSlot<const llm::LlmModelSources>>(),
                          std::make_shared<ServiceSlot<const llm::RunnerSearch>>(),
                          std::make_shared<ServiceSlot<const llm::OllamaServer>>(),
                          std::move(providers),
                          std::move(cloud),
                          std::move(speech_models),
                          std::make_shared<llm::LocalRunGate>(usable_processors(), std::move(transcriptions)),
                          std::make_shared<llm::WarmLocalRunner>(),
                          std::make_shared<llm::PromptTokenCounter>(),
                          std::make_shared<platform::ProcfsRunQueueWaits>()};
}

}  // namespace ql::program
