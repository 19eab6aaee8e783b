#pragma once
// What the language-model functions work with: the runtime (clock,
// executor, blocking pool), the event bus their streamed answers go out
// on, the settings stores their backend choices are kept in, the one local
// model slot the runner runs, the three places a test (or the test
// bridge) points elsewhere after the record was built (the model
// catalogue's sources, the runner search and the Ollama server's address),
// the outside providers' and the Quillory cloud's records the remote
// backends are reached through, and the speech models' record.
// Built once by the program's wiring (src/program/llm_services.cpp), which
// puts it under management for the command bodies; the summaries, the
// dictation's clean-up and the recording's text steps get it from there.
//
//   Task<Result<std::string>> summarize(Call& call) {
//     auto llm = services<llm::LlmServices>(call);
//     co_return co_await llm::summarize_with_fallback(*llm, prompt, 512);
//   }
//
// Every member is a reference to a program-lifetime part or a shared
// pointer, so a copy is cheap and refers to the same services; a task that
// outlives its caller (a run on the blocking pool, a detached question)
// takes the record by value. A function that needs only the settings, the
// slot or the Ollama server takes that instead.

#include <memory>

#include "cloud/cloud_services.hpp"
#include "core/event_bus.hpp"
#include "core/held_time.hpp"
#include "core/runtime.hpp"
#include "core/service_slot.hpp"
#include "core/settings_store.hpp"
#include "models/model_services.hpp"
#include "providers/provider_services.hpp"

namespace ql::platform {
class RunQueueWaits;  // platform/run_queue_waits.hpp
}  // namespace ql::platform

namespace ql::llm {

class LlmModelSlot;      // model_slot.hpp
struct LlmModelSources;  // model_files.hpp
struct OllamaServer;     // ollama.hpp
struct RunnerSearch;     // runner_location.hpp
class LocalRunGate;      // local_runs.hpp
class WarmLocalRunner;   // warm_runner.hpp
class PromptTokenCounter;  // prompt_tokens.hpp

struct LlmServices {
  Runtime& runtime;
  EventBus& events;
  SettingsStores& settings;

  // Never null: the path of the local model every run uses.
  std::shared_ptr<LlmModelSlot> model_slot;
  // Never null; empty: the built-in catalogue and transfer settings.
  std::shared_ptr<ServiceSlot<const LlmModelSources>> model_sources;
  // Never null; empty: the program's own search (beside its executable).
  std::shared_ptr<ServiceSlot<const RunnerSearch>> runner_search;
  // Never null; empty: the local server's one fixed address.
  std::shared_ptr<ServiceSlot<const OllamaServer>> ollama_server;

  // Never null: the OpenAI, Groq and Anthropic clients and the stored keys
  // and models.
  std::shared_ptr<providers::ProviderServices> providers;
  // Never null: the Quillory session checks and the agent's chat.
  std::shared_ptr<cloud::CloudServices> cloud;

  // The speech models' record, for the active Parakeet model's name; null:
  // none is named.
  std::shared_ptr<const models::ModelServices> speech_models;

  // Never null: admits the local runner's runs (llm/local_runs.hpp), one
  // gate for every caller of the process, so that a chat, a summary and the
  // dictation's clean-up never run the model side by side.
  std::shared_ptr<LocalRunGate> local_runs;

  // The runner kept loaded between the dictation's clean-ups
  // (llm/warm_runner.hpp); null: every run starts a runner of its own.
  std::shared_ptr<WarmLocalRunner> warm_runner = nullptr;

  // Counts prompts' tokens with the local model's own vocabulary
  // (llm/prompt_tokens.hpp), so that a prompt is sized to the model's
  // context by what its tokenizer makes of it; null: prompts are sized by
  // an estimate of their tokens.
  std::shared_ptr<PromptTokenCounter> prompt_tokens = nullptr;

  // How long a local runner's threads waited for a processor
  // (platform/run_queue_waits.hpp), which its time-out leaves out: a
  // runner on a machine busy with other programs is slowed, not hung.
  // Null: not read; the time-out counts all but the time the gate held it.
  std::shared_ptr<platform::RunQueueWaits> run_queue_waits = nullptr;

  // The processors the local runs may use; 0: counted when asked
  // (usable_processors()). Tests set it, so that what a small machine does
  // differently shows on any machine.
  unsigned processors = 0;

  // Null in the wired record. A command's copy (model_work_services) sets
  // its call's held time: each wait of a local run for its place, and each
  // time the gate holds it for a transcription, is held there, so the
  // command's limit leaves that time out.
  std::shared_ptr<HeldTime> held_time = nullptr;

  Clock& clock() const { return runtime.clock(); }
  // `processors`, or the count of this process's usable processors.
  unsigned usable_processors() const;
};

}  // namespace ql::llm
