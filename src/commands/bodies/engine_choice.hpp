#pragma once
// The front end's commands of the engine choices: the assistant, summary
// and transcription backends with their persistence, the Quillory defaults
// after sign-in, the transcription readiness report, and the local-AI
// switch with the language-model status.

#include <string>

#include "commands/bodies/transcription_readiness.hpp"
#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "llm/llm_readiness.hpp"

namespace ql::commands::bodies {

Task<Result<void>> set_llm_backend(Call& call);
Task<Result<void>> set_summarization_backend(Call& call);
Task<Result<void>> set_transcription_backend(Call& call);
Task<Result<void>> clear_transcription_backend(Call& call);
Task<Result<std::string>> get_llm_backend(Call& call);
Task<Result<std::string>> get_summarization_backend(Call& call);
Task<std::string> get_transcription_backend(Call& call);
Task<Result<bool>> is_transcription_backend_explicit(Call& call);

Task<Result<bool>> apply_authenticated_provider_defaults(Call& call);
Task<Result<TranscriptionReadiness>> get_transcription_readiness(Call& call);

Task<Result<llm::LlmStatus>> get_llm_status(Call& call);
Task<Result<void>> set_llm_enabled(Call& call);
Task<Result<bool>> is_llm_enabled(Call& call);

}  // namespace ql::commands::bodies
