#pragma once
// The language-model services as the program wires them: one record over
// the application's parts with the program's one local model slot and the
// built-in catalogue, runner search and Ollama address.

#include <memory>

#include "core/transcription_activity.hpp"
#include "llm/llm_services.hpp"
#include "platform/app_handle.hpp"

namespace ql::program {

// The record over `app`'s runtime, events and settings, `providers`,
// `cloud` and `speech_models`, with a new, empty model slot and the three
// replaceable places empty: the built-in catalogue, runner search and
// Ollama address are in force. Its local runs are admitted by the
// process's usable processors, fewer while `transcriptions` (the
// recordings') are in progress.
llm::LlmServices llm_services(platform::AppHandle& app, std::shared_ptr<providers::ProviderServices> providers,
                              std::shared_ptr<cloud::CloudServices> cloud,
                              std::shared_ptr<const models::ModelServices> speech_models,
                              std::shared_ptr<TranscriptionActivity> transcriptions);

}  // namespace ql::program
