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
#include <mutex>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"

namespace ql::dictation {

// What a clean-up's prompt says besides the dictation itself.
struct CleanupContext {
  std::optional<std::string> target_app;
  std::optional<std::string> profile;
  // The per-call and the setting's instructions combined.
  std::optional<std::string> instructions;
};

// The prewarm's state, in the services record: the one-prewarm-at-a-time
// flag, and the context of the last clean-up on the local runner. A
// dictation is mostly made into the same application as the one before,
// so the instructions read ahead into the kept runner name that
// application and tone: at key-up the runner then holds every line before
// the dictation's words. Another context only shortens what it holds (to
// the lines before the application's name). Kept in memory only.
struct SnippetCleanerPrewarmFlag {
  std::atomic<bool> running{false};

  void remember(CleanupContext context) {
    std::lock_guard lock(mutex);
    last = std::move(context);
  }
  CleanupContext last_context() const {
    std::lock_guard lock(mutex);
    return last;
  }

 private:
  mutable std::mutex mutex;
  CleanupContext last;
};

// Spawns a prewarm on the runtime unless the record's flag says one is
// running; true when it did. Returns at once.
bool start_snippet_cleaner_prewarm(DictationServices services);

// The prewarm itself. Fails only when the cleaner's settings cannot be read
// or the local runner has no usable model ("no local LLM model
// installed"); every network outcome is discarded.
Task<Result<void>> prewarm_snippet_cleaner_task(DictationServices services);

}  // namespace ql::dictation
