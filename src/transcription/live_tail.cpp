/*
 * Brings a live session's transcript to rest through two pieces of shared state. The drain
 * compares a counter set by the transcript handler with a baseline, sleeping between polls; the
 * flush then empties the assembler and stores the leftover words. The flush goes last because a
 * final result arriving during the drain clears the interim text, which would otherwise be stored
 * as well.
 */
#include "transcription/live_tail.hpp"

#include "core/logger.hpp"
#include "transcription/transcript_lines.hpp"

namespace ql::transcription {

bool is_snippet_id(std::string_view recording_id) { return recording_id.starts_with("snippet_"); }

TailDrainParams tail_drain_params(std::string label, SharedCounter last, std::uint64_t baseline_ms,
                                  bool is_snippet, bool has_uncommitted_tail) {
  TailDrainParams p;
  p.label = std::move(label);
  p.last_transcript_ms = std::move(last);
  p.baseline_ms = baseline_ms;
  if (is_snippet) {
    p.wait_without_update_ms = has_uncommitted_tail ? 1500 : 550;
    p.max_wait_ms = 2000;
  } else {
    p.wait_without_update_ms = has_uncommitted_tail ? 8000 : 3000;
    p.max_wait_ms = 10000;
  }
  return p;
}

Task<void> wait_for_tail_drain(TailDrainParams p, Clock& clock, audio::MonotonicMillis millis) {
  const Instant start = clock.now();
  for (;;) {
    const auto elapsed = static_cast<std::uint64_t>(millis_since(clock, start));
    const std::uint64_t last = p.last_transcript_ms->load();
    const std::uint64_t now_ms = millis.now_ms();
    // The values are unsigned: without the test, a `last` ahead of `now_ms` would wrap to a huge
    // quiet time and end the drain at once.
    const std::uint64_t quiet_for = now_ms > last ? now_ms - last : 0;
    const bool saw_update = last > p.baseline_ms;
    // With the default windows, a baseline and start at 5000 and one message at 5200, the first
    // poll from 5900 on ends the wait.
    if (saw_update && elapsed >= p.min_wait_after_update_ms && quiet_for >= p.quiet_window_ms) {
      QL_INFO(fmt::format("[{}]", p.label), "Tail drain complete (elapsed={}ms, quiet_for={}ms, saw_tail_update=true)",
              elapsed, quiet_for);
      co_return;
    }
    if (!saw_update && elapsed >= p.wait_without_update_ms) {
      QL_INFO(fmt::format("[{}]", p.label), "Tail drain complete without new transcript (elapsed={}ms, quiet_for={}ms)",
              elapsed, quiet_for);
      co_return;
    }
    // Reached when messages keep coming closer together than the quiet window.
    if (elapsed >= p.max_wait_ms) {
      QL_INFO(fmt::format("[{}]", p.label), "Tail drain timeout (elapsed={}ms, quiet_for={}ms, saw_tail_update={})",
              elapsed, quiet_for, saw_update);
      co_return;
    }
    co_await sleep_for(clock, kTailDrainPoll);
  }
}

Task<void> flush_interim_tail(std::optional<std::string> recording_id,
                              std::shared_ptr<SharedTranscriptAssembler> assembler, std::filesystem::path folder,
                              std::string label, std::optional<db::Database> database) {
  std::optional<PendingTranscript> tail;
  {
    // The lock ends with this block, before the co_await below, so the transcript handler is not
    // held up while the line is stored.
    std::lock_guard lock(assembler->mutex);
    tail = assembler->assembler.take_uncommitted_tail();
  }
  if (!tail || !recording_id || !database) co_return;
  QL_INFO(fmt::format("[{}]", label), "Tail flush: persisting pending interim tail ({} chars)", tail->text.size());
  co_await append_final_transcript_line(*recording_id, tail->source_label, tail->text, *database, folder);
}

}  // namespace ql::transcription
