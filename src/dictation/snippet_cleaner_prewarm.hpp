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
#include "core/wait_list.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/snippet_cleaner.hpp"

namespace ql::dictation {

// The prewarm's state, in the services record: the one-prewarm-at-a-time
// flag, the context of the last clean-up on the local runner and the one
// the kept runner was last given (by a clean-up or a read-ahead). A
// dictation is mostly made into the same application as the one before,
// in the tone the user gives it there, so the read-ahead at arming names
// that context (likely_cleanup_context): at key-up the runner then holds
// every line before the dictation's words. Another context only shortens
// what it holds (to the lines before the first that differs). Kept in
// memory only.
struct SnippetCleanerPrewarmFlag {
  std::atomic<bool> running{false};

  // A clean-up's context: the last one, and what the kept runner holds.
  void remember(CleanupContext context) {
    std::lock_guard lock(mutex);
    held = context;
    last = std::move(context);
  }
  // Empty before any clean-up.
  CleanupContext last_context() const {
    std::lock_guard lock(mutex);
    return last;
  }
  void read_ahead(CleanupContext context) {
    std::lock_guard lock(mutex);
    held = std::move(context);
  }
  std::optional<CleanupContext> held_by_kept_runner() const {
    std::lock_guard lock(mutex);
    return held;
  }

  // Counted while an arming gets the kept runner ready for the clean-up
  // (selects the model, loads it, reads the instructions into it).
  void preparing(bool started) {
    WaitList::Wakeup wake;  // after the lock below is released
    std::lock_guard lock(mutex);
    preparations += started ? 1 : -1;
    wake = ready_list.notify_all_later();
  }
  bool kept_runner_preparing() const {
    std::lock_guard lock(mutex);
    return preparations > 0;
  }
  // Waits until no arming is getting the kept runner ready, or `deadline`
  // passes on `clock` (false then).
  Task<bool> kept_runner_ready(Clock& clock, Instant deadline);

 private:
  mutable std::mutex mutex;
  CleanupContext last;
  std::optional<CleanupContext> held;
  int preparations = 0;
  WaitList ready_list;
};

// The context a clean-up will most likely have, for a dictation armed with
// `front_app` in front: the last clean-up's when it was for the same
// application; else that application with the instructions setting as it
// is now, in the last clean-up's tone (the user's usual one; the tone of
// an application is chosen by the front end, which says it only at
// key-up), the default tone before any. With no application known, the
// last clean-up's context, or none named. Made as the clean-up makes its
// own (make_cleanup_context).
CleanupContext likely_cleanup_context(const CleanupContext& last, const std::optional<std::string>& front_app,
                                      const std::optional<std::string>& instructions_setting);

// Spawns a prewarm on the runtime unless the record's flag says one is
// running; true when it did. Returns at once.
bool start_snippet_cleaner_prewarm(DictationServices services);

// The prewarm itself. Fails only when the cleaner's settings cannot be read
// or the local runner has no usable model ("no local LLM model
// installed"); every network outcome is discarded.
Task<Result<void>> prewarm_snippet_cleaner_task(DictationServices services);

}  // namespace ql::dictation
