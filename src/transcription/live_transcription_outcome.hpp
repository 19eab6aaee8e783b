#pragma once
// What one recording's live transcription reports to the rest of the
// session: written by the live loops, their transcript writers and the task
// around them, read by the recording's finaliser. One per recording with a
// live backend, shared by reference count; every field is atomic, so any
// task or thread may read or write it at any time.

#include <atomic>
#include <cstdint>
#include <memory>

namespace ql::transcription {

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
};

using SharedLiveOutcome = std::shared_ptr<LiveTranscriptionOutcome>;

}  // namespace ql::transcription
