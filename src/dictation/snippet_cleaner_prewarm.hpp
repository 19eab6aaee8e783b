#pragma once
// Preparing the snippet cleaner's backend in the background, ahead of the
// first clean-up of a dictation: the local runner's model file becomes the
// selected model; a local Ollama server answers a one-word generation with
// the chosen model (so it is loaded); OpenAI, Anthropic and Groq get one
// request for their model list (a connection to reuse); for the Quillory
// cloud the access token is resolved. Best effort: every outcome is only
// logged, nothing reaches the user.
//
// At most one prewarm runs per program: a start while one runs does
// nothing. Both the front end's command and arming a dictation start it.
// Safe to start from any thread.

#include <atomic>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"

namespace ql::dictation {

// The one-prewarm-at-a-time flag, in the services record.
struct SnippetCleanerPrewarmFlag {
  std::atomic<bool> running{false};
};

// Spawns a prewarm on the runtime unless the record's flag says one is
// running; true when it did. Returns at once.
bool start_snippet_cleaner_prewarm(DictationServices services);

// The prewarm itself. Fails only when the cleaner's settings cannot be read
// or the local runner has no usable model ("no local LLM model
// installed"); every network outcome is discarded.
Task<Result<void>> prewarm_snippet_cleaner_task(DictationServices services);

}  // namespace ql::dictation
