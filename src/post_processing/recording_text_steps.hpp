#pragma once
// The language-model steps a finished recording gets. The summaries
// subsystem's own (summaries_recording_text_steps, post_processing.hpp) run
// unless a test scripts some of them in the post-processing record. Each is
// called from the post-processing task and awaited; its error text is
// logged and shown as a toast.

#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::post_processing {

struct RecordingTextSteps {
  // Why no title can be made now (no summarization engine can run, Local
  // AI switched off among them), none when one can. Unset: one can.
  std::function<Task<std::optional<std::string>>()> title_blocked;
  // The cleaned title for the recording (readiness check, transcript,
  // prompt, completion and clean-up), not stored; may be blank.
  std::function<Task<Result<std::string>>(std::string recording_id)> generate_title;
  // The summary type the user chose as the default.
  std::function<Task<Result<std::string>>()> read_default_summary_type;
  // The automatic summary of `summary_type`, written and announced by the
  // summaries subsystem itself.
  std::function<Task<Result<void>>(std::string recording_id, std::string summary_type)> summarize;
  // Whether a finished recording gets a title (`auto_generate_titles`, on
  // unless switched off) and a summary (`auto_summarize`, off unless
  // switched on). Errors: the settings store's text.
  std::function<Result<bool>()> titles_enabled;
  std::function<Result<bool>()> summary_enabled;
};

}  // namespace ql::post_processing
