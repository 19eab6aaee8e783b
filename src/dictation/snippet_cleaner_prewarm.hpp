#pragma once
// Preparing the snippet cleaner's backend in the background, ahead of the
// first clean-up of a dictation: the local runner's model file becomes the
// selected model; a local Ollama server answers a one-word generation with
// the chosen model (so it is loaded); OpenAI, Anthropic and Groq get one
// request for their model list (a connection to reuse); for the Quillory
// cloud the access token is resolved. Best effort: every outcome is only
// logged, nothing reaches the user.
//
// At most one prewarm runs per application: a start while one runs does
// nothing. Both the front end's command and arming a dictation start it.
// Safe to start from any thread.

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "llm/llm_services.hpp"
#include "platform/app_handle.hpp"

namespace ql::dictation {

// Spawns a prewarm on the runtime unless one is running; true when it did.
// Returns at once.
bool start_snippet_cleaner_prewarm(platform::AppHandle app, llm::LlmServices llm);

// The prewarm itself. Fails only when the cleaner's settings cannot be read
// or the local runner has no usable model ("no local LLM model
// installed"); every network outcome is discarded.
Task<Result<void>> prewarm_snippet_cleaner_task(platform::AppHandle app, llm::LlmServices llm);

}  // namespace ql::dictation
