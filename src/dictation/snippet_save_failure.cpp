// Closes a snippet whose audio was not saved by filling one payload in steps: streamed text first,
// then details from the stored row. The finished transcript is written back, decides the outcome
// that is stored, and goes out with the final event. Database failures along the way do not end
// the coroutine early.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::fsm"
#include "dictation/snippet_save_failure.hpp"

#include "core/text.hpp"
#include "recording_core/dictation_outcome.hpp"
#include "core/logger.hpp"
#include "db/recording_queries.hpp"
#include "db/snippet_outcome.hpp"

namespace ql::dictation {

// The arguments are taken by value so that the coroutine's frame owns them across its awaits.
Task<void> persist_dictation_outcome(RecorderApp app, std::shared_ptr<db::Database> database,
                                     std::optional<std::string> streamed, std::string snippet_id, std::string backend) {
  auto payload = recording_core::audio_save_failure_payload(
      app, snippet_id, backend, recording_core::normalize_whitespace(streamed.value_or("")));
  if (database) {
    auto row = co_await db::get_recording(*database, snippet_id);
    // Two checks: the query succeeded, and it found a row. Otherwise the payload keeps just the
    // streamed text.
    if (row && *row) {
      const db::Recording& r = **row;
      if (text::is_blank(payload.transcript)) payload.transcript = recording_core::normalize_whitespace(r.transcript.value_or(""));
      payload.source_app = r.source_app;
      payload.dictation_tone = r.dictation_tone;
    }
  }
  QL_WARN("[FSM]", "finalizing snippet {} without whole-clip pass (save failed); streamed transcript {} chars",
          snippet_id, payload.transcript.size());
  if (database) {
    // A blank transcript is not written, so it cannot replace text the row already holds.
    if (!text::is_blank(payload.transcript)) {
      if (auto saved = co_await db::set_snippet_transcript(*database, snippet_id, payload.transcript); !saved)
        QL_WARN("[FSM]", "Failed to persist streamed transcript after audio-save failure for {}: {}", snippet_id,
                saved.error().message);
    }
    // Must follow the fallback above, because the outcome is judged on the final transcript.
    const recording_core::DictationOutcome outcome = recording_core::audio_save_failure_outcome(payload.transcript);
    db::SnippetOutcome stored{outcome.outcome_class, outcome.stage, outcome.code, outcome.message, backend, false};
    if (auto saved = co_await db::save_snippet_outcome(*database, snippet_id, std::move(stored)); !saved)
      QL_WARN("[FSM]", "Failed to persist audio-save outcome for {}: {}", snippet_id, saved.error().message);
  }
  (void)app.events.emit("dictation-session-finalized", recording_core::to_ordered_json(payload));
}

}  // namespace ql::dictation
