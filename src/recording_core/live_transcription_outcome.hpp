#pragma once
// What one recording's live transcription reports to the rest of the
// session: written by the live loops, their transcript writers and the task
// around them, read by the recording's finaliser. One per recording with a
// live backend, created by the session's set-up and shared by reference
// count; every field is atomic, so any task or thread may read or write it
// at any time.
//
// It also carries the gate of the recording's live transcript lines: once
// the finaliser has closed it, no live line lands any more, so a line that
// arrives late cannot end up in the transcript a file pass is rewriting.

#include <atomic>
#include <cstdint>
#include <memory>

namespace ql::recording_core {

struct LiveTranscriptionOutcome {
  // Final lines the live transcript writer stored in the recording's row.
  std::atomic<std::uint64_t> final_segments_saved{0};
  // Final lines handed to the writer and not yet stored (or dropped).
  std::atomic<std::uint64_t> pending_persistence_tasks{0};
  // A session of this recording streamed to the Quillory cloud.
  std::atomic<bool> cloud_stream_started{false};
  // The live transcription failed, or ended while the recording still ran.
  std::atomic<bool> task_failed{false};
  // The live transcript has a gap (audio skipped at a reconnect, a line
  // that could not be stored, a stream that gave up): the finaliser runs a
  // full pass over the saved audio.
  std::atomic<bool> live_transcript_incomplete{false};
  // A billable backend was suppressed because nobody viewed the transcript.
  std::atomic<bool> suppressed_for_no_viewer{false};
  // A hosted canonical transcript of the meeting was live at some time.
  std::atomic<bool> hosted_transcript_seen{false};

  // Asks to store one live line. True: the caller may write it and must
  // call end_line_write() when done. False: the transcript is closed and
  // the line must be dropped. Safe from any thread.
  bool begin_line_write() {
    // Announce the write before looking at the gate; close_live_lines()
    // sets the gate before counting writes, so one of the two always sees
    // the other (both sequentially consistent).
    line_writes_running_.fetch_add(1);
    if (!live_lines_closed_.load()) return true;
    line_writes_running_.fetch_sub(1);
    return false;
  }
  void end_line_write() { line_writes_running_.fetch_sub(1); }
  // Closes the gate: every later begin_line_write() answers false.
  void close_live_lines() { live_lines_closed_.store(true); }
  bool live_lines_closed() const { return live_lines_closed_.load(); }
  // Admitted writes that have not ended yet.
  std::uint64_t line_writes_running() const { return line_writes_running_.load(); }

 private:
  std::atomic<bool> live_lines_closed_{false};
  std::atomic<std::uint64_t> line_writes_running_{0};
};

using SharedLiveOutcome = std::shared_ptr<LiveTranscriptionOutcome>;

}  // namespace ql::recording_core
