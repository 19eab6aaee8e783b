#pragma once
// The one writer of a recording's final live transcript lines. Results
// arrive on the event thread of whichever receiver produced them; storing
// each in a task of its own would let two lines land in either order. The
// writer stores them one after another, in the order they were submitted,
// and keeps the recording's persistence counters.
//
// Safe for concurrent use by multiple threads. The queue is bounded: a line
// that does not fit is lost, logged, and the recording's live transcript is
// marked incomplete so that the finaliser transcribes the saved audio again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/channel.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "transcription/live_transcription_outcome.hpp"

namespace ql::transcription {

inline constexpr std::size_t kLiveTranscriptWriterCapacity = 1024;

class LiveTranscriptWriter {
 public:
  // Starts the writer's task on `executor`, with room for `capacity` lines
  // not yet written. `outcome` may be null (no counters kept, no mark set).
  static std::shared_ptr<LiveTranscriptWriter> start(Executor executor, Clock& clock, db::Database database,
                                                     std::string recording_id, std::filesystem::path folder,
                                                     SharedLiveOutcome outcome,
                                                     std::size_t capacity = kLiveTranscriptWriterCapacity);
  ~LiveTranscriptWriter();
  LiveTranscriptWriter(const LiveTranscriptWriter&) = delete;
  LiveTranscriptWriter& operator=(const LiveTranscriptWriter&) = delete;

  // Queues one final result (stored as "[label] trimmed text" in the row
  // and "transcript.txt"). Never waits. With an outcome: adds 1 to
  // pending_persistence_tasks; when the line has been written adds 1 to
  // final_segments_saved if the row was updated, then takes the 1 back off
  // pending. False when the line was refused (queue full or writer
  // finished).
  bool submit(std::string text, std::string speaker_label);
  // Waits until every line submitted before the call has been written, or
  // until `limit` passes on the clock. True when they were.
  Task<bool> flush(Duration limit);
  // Refuses further lines and waits, as flush does, for those queued.
  Task<bool> finish(Duration limit);

  struct State;

 private:
  explicit LiveTranscriptWriter(std::shared_ptr<State> state, Sender<std::pair<std::string, std::string>> tx);
  std::shared_ptr<State> state_;
  Sender<std::pair<std::string, std::string>> tx_;
};

}  // namespace ql::transcription
