#pragma once
// The end of a streamed live session. After the last audio and the
// finalise request the service still owes the transcript of its last audio:
// wait_for_tail_drain waits until that has arrived and gone quiet (or a
// maximum passes); after the socket is closed, flush_interim_tail stores the
// interim text that never became final as one last line.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/monotonic_millis.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "transcription/live_stream_watchdog.hpp"
#include "transcription/live_transcript_assembler.hpp"

namespace ql::transcription {

// The assembler of one live session, shared between its loop and its
// transcript handler.
struct SharedTranscriptAssembler {
  std::mutex mutex;
  LiveTranscriptAssembler assembler;
};


struct TailDrainParams {
  std::string label;  // log tag: "Deepgram" or the cloud session's
  // Milliseconds (on the session's MonotonicMillis) of the latest
  // transcript message; set at the session's start and on every message.
  SharedCounter last_transcript_ms;
  std::uint64_t baseline_ms = 0;  // last_transcript_ms read right after the last audio
  std::uint64_t min_wait_after_update_ms = 300;
  std::uint64_t quiet_window_ms = 700;
  std::uint64_t wait_without_update_ms = 3000;
  std::uint64_t max_wait_ms = 10000;
};

inline constexpr std::chrono::milliseconds kTailDrainPoll{35};

// The waits a session passes: a session whose recording id begins
// "snippet_" waits less, and an uncommitted tail (read just before the
// drain) waits longer for its final text.
//   recording: 3000 / 10000 (8000 / 10000 with a tail)
//   snippet:    550 /  2000 (1500 /  2000 with a tail)
TailDrainParams tail_drain_params(std::string label, SharedCounter last, std::uint64_t baseline_ms,
                                  bool is_snippet, bool has_uncommitted_tail);
bool is_snippet_id(std::string_view recording_id);

// Polls every 35 ms on `clock` (which `millis` must read too) and returns (logging at info under
// the label) once a newer transcript than the baseline arrived, at least
// the minimum wait passed and it has been quiet for the quiet window; or,
// with no newer transcript, once the wait without update passed; or at the
// maximum wait.
Task<void> wait_for_tail_drain(TailDrainParams params, Clock& clock, audio::MonotonicMillis millis);

// Takes the assembler's uncommitted tail (holding its lock only for that)
// and, when there is one and both the recording id and the database are
// present, logs and stores it with append_final_transcript_line under the
// tail's label. A second flush finds nothing.
Task<void> flush_interim_tail(std::optional<std::string> recording_id,
                              std::shared_ptr<SharedTranscriptAssembler> assembler, std::filesystem::path folder,
                              std::string label, std::optional<db::Database> database);

}  // namespace ql::transcription
