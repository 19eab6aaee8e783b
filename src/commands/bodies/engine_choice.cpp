/*
 * Sets and reports which backend serves the assistant, the summaries and transcription, and
 * switches the local language model on or off. The three backend setters share
 * llm::set_backend_choice and differ only in the BackendChoice they pass, so a change to that
 * function reaches all of them. Commands that act through the language-model services fetch that
 * record first, while the plain getters read the settings store directly.
 */
#include "commands/bodies/engine_choice.hpp"

#include "commands/bodies/transcription_readiness.hpp"
#include "commands/services.hpp"
#include "llm/backend.hpp"
#include "llm/llm_readiness.hpp"
#include "llm/provider_settings.hpp"
#include "recording_core/session_setup.hpp"

namespace ql::commands::bodies {

Task<Result<void>> set_llm_backend(Call& call) {
  auto llm = services<llm::LlmServices>(call);
  co_return co_await llm::set_backend_choice(*llm, llm::BackendChoice::Assistant, call.get<std::string>("backend"));
}

Task<Result<void>> set_summarization_backend(Call& call) {
  auto llm = services<llm::LlmServices>(call);
  co_return co_await llm::set_backend_choice(*llm, llm::BackendChoice::Summaries, call.get<std::string>("backend"));
}

Task<Result<void>> set_transcription_backend(Call& call) {
  auto llm = services<llm::LlmServices>(call);
  co_return co_await llm::set_backend_choice(*llm, llm::BackendChoice::Transcription, call.get<std::string>("backend"));
}

Task<Result<void>> clear_transcription_backend(Call& call) {
  // Clearing works on the settings store alone, without the services record that setting a backend
  // needs.
  co_return co_await llm::clear_transcription_backend(call.app().settings);
}

Task<Result<std::string>> get_llm_backend(Call& call) { co_return llm::get_llm_backend_setting(call.app().settings); }

Task<Result<std::string>> get_summarization_backend(Call& call) {
  co_return llm::get_summarization_backend_setting(call.app().settings);
}

// Unlike the assistant and summary getters, this one reads through recording_core and returns a
// bare string, so it has no way to report an error.
Task<std::string> get_transcription_backend(Call& call) { co_return recording_core::read_transcription_backend(call.app().settings); }

Task<Result<bool>> is_transcription_backend_explicit(Call& call) {
  co_return llm::is_transcription_backend_explicit(call.app().settings);
}

Task<Result<bool>> apply_authenticated_provider_defaults(Call& call) {
  auto llm = services<llm::LlmServices>(call);
  // Despite the command's general name, the defaults applied are the Quillory ones.
  co_return co_await llm::apply_quillory_provider_defaults(*llm);
}

Task<Result<TranscriptionReadiness>> get_transcription_readiness(Call& call) {
  // The computation gets the whole application and not one record, so it looks up what it needs by
  // itself.
  co_return co_await compute_transcription_readiness(call.app());
}

Task<Result<llm::LlmStatus>> get_llm_status(Call& call) {
  auto llm = services<llm::LlmServices>(call);
  co_return co_await llm::get_llm_status(*llm);
}

Task<Result<void>> set_llm_enabled(Call& call) {
  auto llm = services<llm::LlmServices>(call);
  // This is a plain call with nothing to await, so the body runs to its end without suspending,
  // unlike the backend setters.
  co_return llm::set_llm_enabled(*llm, call.get<bool>("enabled"));
}

Task<Result<bool>> is_llm_enabled(Call& call) { co_return llm::read_llm_enabled(call.app().settings); }

}  // namespace ql::commands::bodies
