#pragma once
// The language-model services record over a test's parts, as the program's
// wiring builds it (src/program/llm_services.cpp), and the one under
// management in a test's registry, which the commands use: a test points its
// slots at its fakes (a runner folder, a loopback Ollama server, a
// catalogue on a loopback host) and hands it to the functions it calls.
// Its providers' and cloud records are the ones the registry holds (managed
// there first when there are none), so a test that puts in a key store or
// signs in, before or after, reaches the language models too.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "llm/llm_services.hpp"
#include "llm/local_runs.hpp"
#include "llm/warm_runner.hpp"
#include "llm/prompt_tokens.hpp"
#include "llm/model_files.hpp"
#include "llm/model_slot.hpp"
#include "llm/ollama.hpp"
#include "llm/runner_location.hpp"
#include "platform/app_handle.hpp"
#include "platform/sim/sim_run_queue_waits.hpp"
#include "support/cloud_services.hpp"
#include "support/provider_services.hpp"

namespace ql::test {

// A new record over `app`'s parts, the providers' and cloud records the
// registry holds and its speech models' record (if any), with a model slot of its own and the three replaceable
// places empty (the program's defaults in force). The runners' waits for a
// processor are scripted (platform::SimRunQueueWaits, none told until a
// test sets them).
inline llm::LlmServices llm_services(platform::AppHandle& app) {
  return llm::LlmServices{app.runtime,
                          app.events,
                          app.settings,
                          std::make_shared<llm::LlmModelSlot>(),
                          std::make_shared<ServiceSlot<const llm::LlmModelSources>>(),
                          std::make_shared<ServiceSlot<const llm::RunnerSearch>>(),
                          std::make_shared<ServiceSlot<const llm::OllamaServer>>(),
                          managed_provider_services(app),
                          managed_cloud_services(app),
                          app.state.try_get<models::ModelServices>(),
                          std::make_shared<llm::LocalRunGate>(1),
                          std::make_shared<llm::WarmLocalRunner>(),
                          std::make_shared<llm::PromptTokenCounter>(),
                          std::make_shared<platform::SimRunQueueWaits>()};
}

// The record under management in `app`'s registry, put there first when
// there is none; the same one every later call (and every command) gets.
inline std::shared_ptr<llm::LlmServices> managed_llm_services(platform::AppHandle& app) {
  if (auto found = app.state.try_get<llm::LlmServices>()) return found;
  app.state.manage(std::make_shared<llm::LlmServices>(llm_services(app)));
  return app.state.try_get<llm::LlmServices>();
}

// The runner is found in `folder` only.
inline void use_runner_folder(const llm::LlmServices& llm, const std::filesystem::path& folder) {
  llm.runner_search->fill(std::make_shared<const llm::RunnerSearch>(llm::RunnerSearch{folder, std::nullopt, false}));
}

// The local Ollama server is `server` (a fake's address, or one where
// nothing listens).
inline void use_ollama(const llm::LlmServices& llm, llm::OllamaServer server) {
  llm.ollama_server->fill(std::make_shared<const llm::OllamaServer>(std::move(server)));
}
inline void use_ollama(const llm::LlmServices& llm, std::string base_url) {
  use_ollama(llm, llm::OllamaServer{std::move(base_url)});
}

}  // namespace ql::test
