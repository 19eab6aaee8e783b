#pragma once
// Which model a configured backend will actually use, named for the
// settings view's model label and the feedback report. Each rule takes the
// backend's settings text, trims it and compares it exactly (case
// included); none of them fails: where no model can be named the answer is
// none, and nothing is logged.

#include <optional>
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "llm/llm_services.hpp"
#include "llm/local_models.hpp"

namespace ql::llm {

// A chat or summarisation backend's model: the name after "groq:" or
// "ollama:" (trimmed; none when blank); the configured model of Groq,
// OpenAI or Anthropic; the local Ollama server's first model (none when it
// does not answer its probe, lists nothing or the listing fails); the local
// runner's model (llama_run_model_name); none for any other text
// ("apple_foundation", "ql_agent", "OpenAI").
Task<std::optional<std::string>> chat_model_for_backend(const LlmServices& llm, std::string_view backend);

// The local runner's model: the chosen name (`active`, as
// read_active_llm_model gives it) when there is one, else the file name of
// the file `folder` would run; none when there is no such file.
std::optional<std::string> llama_run_model_name(const std::optional<std::string>& active,
                                                const LlmModelManager& folder);

// A transcription backend's model: the name after "groq:" or "openai:"
// (trimmed; none when blank); the configured model of Groq or Deepgram;
// "gpt-4o-transcribe" for "openai"; for "whisper" the active Whisper model,
// else the first installed one; for "parakeet" the active Parakeet model;
// none for any other text.
Task<std::optional<std::string>> transcription_model_for_backend(const LlmServices& llm, std::string_view backend);

}  // namespace ql::llm
