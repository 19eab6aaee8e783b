/*
 * Passes final lines through a bounded channel to a single detached task, which stores them in
 * order. The writer object and the task share one State, so the task can finish its queue after
 * the object is gone. Two counts under the State's mutex, lines submitted and lines dealt with,
 * let flush wait for a point in the queue, while finish closes the channel and waits for the
 * task's end.
 */
#include "transcription/live_transcript_writer.hpp"

#include "core/logger.hpp"
#include "core/wait_list.hpp"
#include "transcription/transcript_lines.hpp"

namespace ql::transcription {

using Line = std::pair<std::string, std::string>;  // text, speaker label

struct LiveTranscriptWriter::State {
  explicit State(db::Database db) : database(std::move(db)) {}
  // Not owned: the clock must outlive the waits in flush and finish.
  Clock* clock = nullptr;
  db::Database database;
  std::string recording_id;
  std::filesystem::path folder;
  SharedLiveOutcome outcome;
  // Only the writer's task touches it.
  PendingTranscriptLines pending;
  std::mutex mutex;
  WaitList done;
  std::uint64_t submitted = 0;  // under mutex
  // Counts lines dealt with, including dropped and failed ones, so that a line that cannot be
  // stored does not hold up flush.
  std::uint64_t written = 0;    // under mutex
  bool drained = false;         // under mutex: the channel closed and the task ended
};

namespace {

// Both parameters are taken by value, so the coroutine's frame owns them; the task is detached and
// may outlive the writer.
Task<void> write_lines(std::shared_ptr<LiveTranscriptWriter::State> state, Receiver<Line> rx) {
  while (auto line = co_await rx.recv()) {
    bool saved = false;
    // The recording's finaliser closes its transcript before a file pass
    // rewrites it; a line that comes later is dropped, not appended to the
    // new transcript.
    if (state->outcome && !state->outcome->begin_line_write()) {
      QL_WARN("[Transcription]", "Live transcript of {} is closed; a late line was dropped", state->recording_id);
      state->outcome->pending_persistence_tasks.fetch_sub(1);
      std::lock_guard lock(state->mutex);
      // The dropped line still counts, or a flush waiting for it would run to its limit.
      ++state->written;
      state->done.notify_all();
      continue;
    }
    // Pairs the successful begin_line_write above with end_line_write on every way out of this
    // pass, exceptions included. It is declared before the lock below, so it runs after that lock
    // is released.
    struct EndWrite {
      LiveTranscriptionOutcome* outcome;
      ~EndWrite() {
        if (outcome) outcome->end_line_write();
      }
    } end_write{state->outcome.get()};
    try {
      // A Line holds the text first and the label second, the reverse of the argument order here.
      // `pending` carries lines a store refused from one call to the next.
      saved = co_await append_final_transcript_line(state->recording_id, line->second, line->first, state->database,
                                                    state->folder, &state->pending);
    } catch (const boost::system::system_error&) {
      throw;  // cancelled: the runtime is going away
    } catch (const std::exception& e) {
      QL_WARN("[Transcription]", "Failed to append transcript line for {}: {}", state->recording_id, e.what());
    }
    // The counters change before `written` does, so whoever sees a flush succeed also sees the
    // figures for those lines.
    if (state->outcome) {
      if (saved) state->outcome->final_segments_saved.fetch_add(1);
      state->outcome->pending_persistence_tasks.fetch_sub(1);
    }
    std::lock_guard lock(state->mutex);
    ++state->written;
    state->done.notify_all();
  }
  // The last chance for lines a store refused: the stores may have room now.
  if (!state->pending.empty()) {
    try {
      co_await write_pending_transcript_lines(state->recording_id, state->database, state->folder, state->pending);
    } catch (const boost::system::system_error&) {
      throw;
    } catch (const std::exception& e) {
      QL_WARN("[Transcription]", "Failed to append transcript line for {}: {}", state->recording_id, e.what());
    }
  }
  std::lock_guard lock(state->mutex);
  // Set only after the retry above, because finish takes this flag to mean that no more writing
  // will come.
  state->drained = true;
  state->done.notify_all();
}

}  // namespace

std::shared_ptr<LiveTranscriptWriter> LiveTranscriptWriter::start(Executor executor, Clock& clock,
                                                                  db::Database database, std::string recording_id,
                                                                  std::filesystem::path folder,
                                                                  SharedLiveOutcome outcome, std::size_t capacity) {
  auto state = std::make_shared<State>(std::move(database));
  state->clock = &clock;
  state->recording_id = std::move(recording_id);
  state->folder = std::move(folder);
  state->outcome = std::move(outcome);
  auto [tx, rx] = make_channel<Line>(capacity);
  // The task gets its own reference to the state here; the next line moves the local one into the
  // writer.
  spawn_detached(executor, write_lines(state, std::move(rx)), "live-transcript-writer");
  // The constructor is private, which rules out make_shared.
  return std::shared_ptr<LiveTranscriptWriter>(new LiveTranscriptWriter(std::move(state), std::move(tx)));
}

LiveTranscriptWriter::LiveTranscriptWriter(std::shared_ptr<State> state, Sender<Line> tx)
    : state_(std::move(state)), tx_(std::move(tx)) {}

// Closing lets the task store what is queued and then end. The destructor does not wait for that;
// call finish first to know the outcome.
LiveTranscriptWriter::~LiveTranscriptWriter() { tx_.close(); }

bool LiveTranscriptWriter::submit(std::string text, std::string speaker_label) {
  // Counted before the line is queued: the task could otherwise write it and take the 1 off before
  // it was added.
  if (state_->outcome) state_->outcome->pending_persistence_tasks.fetch_add(1);
  // Held across the send and the count. The task needs the same mutex to raise `written`, so
  // `written` cannot pass `submitted`, even when the line is stored at once.
  std::lock_guard lock(state_->mutex);
  if (!tx_.try_send(Line{std::move(text), std::move(speaker_label)})) {
    if (state_->outcome) {
      state_->outcome->pending_persistence_tasks.fetch_sub(1);
      // A line submitted after the channel was closed is refused the same way and also sets this
      // mark.
      state_->outcome->live_transcript_incomplete.store(true);
    }
    QL_WARN("[Transcription]", "Live transcript line for {} could not be queued; the saved audio will be transcribed again",
            state_->recording_id);
    return false;
  }
  ++state_->submitted;
  return true;
}

Task<bool> LiveTranscriptWriter::flush(Duration limit) {
  // The wait uses only this local copy, so it stays valid if the writer is destroyed meanwhile.
  auto state = state_;
  std::uint64_t target = 0;
  {
    std::lock_guard lock(state->mutex);
    // With 5 submitted and 3 written the target is 5; a sixth line queued during the wait does not
    // lengthen it.
    target = state->submitted;
  }
  const Instant deadline = state->clock->now() + limit;
  co_return co_await wait_until(
      state->mutex, state->done, [&] { return state->written >= target; }, state->clock, deadline);
}

Task<bool> LiveTranscriptWriter::finish(Duration limit) {
  // Closed before the wait, since the task sets `drained` only once the channel is closed and
  // emptied.
  tx_.close();
  // Past the last line the task retries what a store refused before it
  // ends: finishing waits for that too.
  auto state = state_;
  const Instant deadline = state->clock->now() + limit;
  co_return co_await wait_until(state->mutex, state->done, [&] { return state->drained; }, state->clock, deadline);
}

}  // namespace ql::transcription
