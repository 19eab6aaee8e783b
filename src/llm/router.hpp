#pragma once
// The language-model router: every streamed answer, every streamed summary
// and every one-shot completion of the program runs here, on the backend
// the user chose for the role (llm/backend.hpp).
//
//   chat_with_fallback                    the chat role ("llm_backend"):
//                                         streamed; when the backend
//                                         fails, one local fallback
//   summarize_with_fallback               the summarisation role
//                                         ("summarization_backend"):
//                                         streamed; when any backend fails,
//                                         the local ones in turn
//   complete_with_summarization_backend   the summarisation role, one-shot:
//                                         nothing streamed; when any
//                                         backend fails, the local ones
//                                         in turn
//
// Prompts come in the Llama-3 chat template. Streamed calls send each
// piece of the answer as it arrives (the token event, a JSON string) and
// "llm-complete" (null, or the request id of a tagged token event) after
// the leg that answered; before a fallback leg
// starts they send "llm-fallback" with the backend now tried
// ("apple_foundation", "ollama" or "llama_run"). Pieces a failed leg sent
// are not withdrawn. Every call reads its backend setting afresh; the
// router keeps no state and takes no lock, so any number of calls may run
// at once (a live question during a summary). It sets no time-out of its
// own: each backend bounds its own waits, and a command that runs a model
// bounds the whole (commands/reply_limits.hpp). Dropping a call drops its
// running leg; a local runner is stopped with it. Local runs go through the
// record's gate one after another (llm/local_runs.hpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "llm/backend.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

inline constexpr std::string_view kLlmTokenEvent = "llm-token";
inline constexpr std::string_view kLlmFallbackEvent = "llm-fallback";

// The answer on the chat backend, its pieces on `token_event`. When the
// backend fails, the first available of Apple, Ollama (on its first model)
// and the local runner that is not the backend itself is tried, once, and
// its result is returned, error included; with none available the
// backend's own error is. Errors: the settings
// store's text when the backend cannot be read.
Task<Result<std::string>> chat_with_fallback(const LlmServices& llm, std::string prompt, std::string token_event,
                                             std::uint32_t max_tokens);

// The summary on the summarisation backend, its pieces on "llm-token". When
// it fails, Apple, Ollama (on its first model) and the local runner are
// tried in turn, each when it is available and is not the backend that
// failed; the first answer is returned. When all fail: "Summarization with
// <backend> (your configured engine) failed: <its error>".
// `token_event` names where the pieces go: "llm-token", or a
// providers::request_token_event of it for a generation the front end tagged.
Task<Result<std::string>> summarize_with_fallback(const LlmServices& llm, std::string prompt, std::uint32_t max_tokens,
                                                  std::string token_event = std::string(kLlmTokenEvent));

// The whole answer of the summarisation backend (it may be empty), with
// nothing emitted (the agent chat's "ql-credits-exhausted" and a waiting
// local run's "llm-waiting" aside). When the backend fails, Apple, Ollama
// (on its first model) and the local runner are tried in turn as
// summarize_with_fallback does, silently; the first answer is returned,
// else the configured backend's error below. Errors of
// the request or run itself come wrapped as "Summarization with <backend>
// (your configured engine) failed: <error>"; errors met while choosing and
// preparing the backend come as they are: the setting's, "Apple Foundation
// Models not available", the models folder's, "No LLM model installed",
// the model path's, a fault of the runner's worker, "Ollama is not
// running" (or ollama_refusing_text), the listing's and "No Ollama models
// available". The local
// runner gets the prompt unchanged; every other backend its plain text.
// When no local model was set, the one picked here stays set.
// `request_event`: a providers::request_token_event whose request id the
// "llm-waiting" event carries (so the page that asked knows why its request
// waits); nothing is streamed to it.
Task<Result<std::string>> complete_with_summarization_backend(const LlmServices& llm, std::string prompt,
                                                              std::uint32_t max_tokens,
                                                              std::string request_event = {});

// "Summarization with <display name> (your configured engine) failed: <message>".
std::string summarization_failure(LlmBackendKind backend, std::string_view message);

}  // namespace ql::llm
