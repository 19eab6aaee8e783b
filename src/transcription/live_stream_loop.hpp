#pragma once
// The part of a live transcription loop that does not depend on the service
// it streams to, shared by the Deepgram and cloud loops (deepgram_stream.hpp,
// cloud_live_stream.hpp): the two live queues and how a pass picks from
// them, the 16 kHz buffers and the frames cut from them, the stall
// watchdog's bookkeeping, the transcript handler and its writer, and the
// steps of the end that wait for and store the last transcript. Each loop
// keeps its own socket, keep-alive, reconnect and close.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "audio/live_queues.hpp"
#include "audio/monotonic_millis.hpp"
#include "audio/pipeline_channels.hpp"
#include "audio/recording_watch.hpp"
#include "core/clock.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "transcription/live_stream_watchdog.hpp"
#include "transcription/live_tail.hpp"
#include "transcription/live_transcript_forwarding.hpp"
#include "transcription/live_transcript_writer.hpp"
#include "transcription/live_transcription_outcome.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::transcription {

// What a live loop streams, and where its transcript goes.
struct LiveStreamInputs {
  Receiver<audio::AudioBlock> mic;      // 48 kHz mono blocks
  Receiver<audio::AudioBlock> speaker;  // 48 kHz mono blocks
  std::filesystem::path recording_dir;
  SharedLiveOutcome outcome;  // may be null
  // True while a hosted canonical transcript of the meeting is live.
  std::optional<audio::WatchReceiver<bool>> hosted_transcript;
  // True while someone views this recording's live transcript.
  std::optional<audio::WatchReceiver<bool>> viewer_demand;
  // Seconds from the start of the live transcription run to this stream.
  double start_offset_secs = 0;
  // Where the final transcript lines are stored; none: they are not.
  std::optional<db::Database> database;
  // Whose current recording id the lines are stored for; null: none.
  std::shared_ptr<app::SharedAppState> app_state;
};

// True when a hosted canonical transcript is live, or when nobody views the
// live transcript; an absent receiver counts for neither. Never waits.
bool should_close_billable_stream(const std::optional<audio::WatchReceiver<bool>>& hosted_transcript,
                                  const std::optional<audio::WatchReceiver<bool>>& viewer_demand);

// What one loop's shared steps differ in.
struct LiveLoopTraits {
  // Begins its queue, buffer and step names ("{label} mic queue").
  std::string label;
  LiveTranscriptSource source = LiveTranscriptSource::Deepgram;
  std::chrono::milliseconds keepalive_period{};
  // How long a pass waits for a block before it looks at both queues again.
  std::chrono::milliseconds pass_wait{};
  // With both queues closed and empty: true waits for the keep-alive tick,
  // false only to the end of the pass.
  bool idle_waits_for_tick = false;
  std::size_t frame_samples = 0;
  std::size_t buffer_cap_frames = 0;
  // How long one source must be silent before the other is sent alone.
  std::chrono::milliseconds single_source_quiet{};
  // How long the end waits for queued transcript lines to be stored.
  std::chrono::milliseconds line_drain_limit{};
};

enum class LiveInputKind { Mic, Speaker, Tick, Nothing };

struct LiveInput {
  LiveInputKind kind = LiveInputKind::Nothing;
  audio::AudioBlock block;
};

enum class LiveFrameKind { Mixed, MicOnly, SpeakerOnly };

struct LiveFrame {
  LiveFrameKind kind = LiveFrameKind::Mixed;
  std::vector<float> samples;
};

// "mixed", "mic-only", "speaker-only".
std::string_view live_frame_name(LiveFrameKind kind);

// What is left in one buffer at the end, scaled for sending.
struct LiveTail {
  std::string_view what;  // "mixed", "mic", "speaker"
  std::vector<float> samples;
};

class LiveStreamLoopBase {
 protected:
  LiveStreamLoopBase(const TranscriptionServices& services, LiveStreamInputs inputs, audio::LiveQueuePolicy policy,
                     LiveLoopTraits traits);

  // The inputs' database, and the current recording id of their
  // application state.
  Task<void> read_session();
  std::optional<nlohmann::json> read_language_setting();

  // Watches the first stream `stream_id` from now, installs the transcript
  // handler and starts the keep-alive clock.
  void begin_streaming(std::uint64_t stream_id);

  // An absent queue has no producers from the start.
  bool channels_closed() const;
  bool should_close_billable() const;

  // The next block of either queue (in random order with the keep-alive
  // tick), the tick when due, or nothing after one wait.
  Task<LiveInput> next_input();
  // Takes a mic or speaker block into its buffer; true when `input` is the
  // keep-alive tick.
  bool take_input(LiveInput& input);

  void mix();
  // Mixes what both buffers hold and caps the mixed buffer.
  void mix_and_cap();

  struct FramePass {
    int stage = 0;
    Instant now{};
  };
  // The pass's next frame to send: every whole mixed frame, then one frame
  // of a source playing alone.
  std::optional<LiveFrame> next_frame(FramePass& pass);
  // "{label} {kind} audio send".
  std::string frame_step(LiveFrameKind kind) const;
  // Counts a frame sent.
  void note_frame_sent(const std::vector<float>& frame);
  // Logs why the watchdog resets the stream.
  void log_stall_reset(std::string_view reason) const;
  // Watches the replacement `stream_id` and drops audio that queued while the
  // old one was lost.
  void note_replacement(std::uint64_t stream_id);

  // Empties the buffers into what the end sends, in order.
  std::vector<LiveTail> take_tails();
  // "{label} tail {what} audio send".
  std::string tail_step(std::string_view what) const;
  // Waits for the transcript that the end of the audio brings.
  Task<void> wait_for_last_transcript(std::uint64_t baseline);
  // Stores the queued lines, then any unfinished interim text.
  Task<void> store_interim_tail();
  // Removes the transcript handler and lets its writer finish.
  Task<void> release_transcript_handler();

  TranscriptionServices services_;
  Clock& clock_;
  audio::MonotonicMillis millis_;
  LiveStreamInputs in_;
  audio::LiveQueuePolicy policy_;
  LiveLoopTraits traits_;
  std::optional<db::Database> database_;
  std::optional<std::string> recording_id_;
  std::vector<float> mic_;
  std::vector<float> speaker_;
  std::vector<float> mixed_;
  Instant last_mic_{};
  Instant last_speaker_{};
  Instant last_send_{};
  Instant next_keepalive_{};
  SharedCounter last_transcript_at_;
  LiveStreamWatchdog watchdog_;
  std::shared_ptr<SharedTranscriptAssembler> assembler_;
  std::shared_ptr<LiveTranscriptWriter> writer_;
  LiveTranscriptRegistration registration_;
  std::minstd_rand rng_;
  bool last_from_speaker_ = false;

 private:
  static bool producers_gone(const Receiver<audio::AudioBlock>& queue);
  static bool can_deliver(const Receiver<audio::AudioBlock>& queue);
  void take_block(Receiver<audio::AudioBlock>& queue, audio::AudioBlock block, std::vector<float>& buffer,
                  Instant& last_block, std::string_view queue_label, std::string_view buffer_label);
};

}  // namespace ql::transcription
