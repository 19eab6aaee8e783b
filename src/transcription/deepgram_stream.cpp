#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "transcription/deepgram_stream.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/settings_values.hpp"
#include "audio/mixing.hpp"
#include "audio/pcm.hpp"
#include "audio/resample.hpp"
#include "audio/sample_math.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "json/text.hpp"
#include "transcription/asr_messages.hpp"
#include "transcription/live_frames.hpp"
#include "transcription/live_stream_watchdog.hpp"
#include "transcription/live_tail.hpp"
#include "transcription/live_transcript_forwarding.hpp"
#include "transcription/live_transcript_writer.hpp"
#include "transcription/step_timeout.hpp"

namespace ql::transcription {

using std::chrono::milliseconds;

audio::LiveQueuePolicy deepgram_live_queue_policy() { return audio::LiveQueuePolicy{80, 20, 12}; }

std::optional<std::string> deepgram_language_from_setting(const std::optional<nlohmann::json>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = json::trim_white_space(value->get_ref<const std::string&>());
  if (trimmed.empty() || trimmed == "auto") return std::nullopt;
  const std::string_view prefix = json::trim_white_space(trimmed.substr(0, trimmed.find_first_of("_-")));
  std::string language(prefix);
  for (char& c : language)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return language;
}

DeepgramOptions deepgram_options_for_language(const std::optional<std::string>& language) {
  DeepgramOptions options = default_deepgram_options();
  if (language)
    options.language = *language;
  else
    options.auto_detect_language = true;
  return options;
}

bool should_close_billable_stream(const std::optional<audio::WatchReceiver<bool>>& hosted_transcript,
                                  const std::optional<audio::WatchReceiver<bool>>& viewer_demand) {
  return (hosted_transcript && hosted_transcript->get()) || (viewer_demand && !viewer_demand->get());
}

Task<std::optional<DeepgramConnection>> reconnect_deepgram_stream(platform::AppHandle& app, DeepgramOptions options,
                                                                  bool quiet) {
  Clock& clock = app.runtime.clock();
  milliseconds backoff = kDeepgramFirstBackoff;
  for (std::uint32_t attempt = 1; attempt <= kDeepgramReconnectAttempts; ++attempt) {
    if (!quiet)
      (void)app.events.emit("transcription-warning", fmt::format("Reconnecting Deepgram transcription ({}/{})",
                                                                 attempt, kDeepgramReconnectAttempts));
    co_await sleep_for(clock, backoff);
    auto connection = co_await connect_deepgram_stream(app, options);
    if (connection) {
      QL_INFO("[Deepgram]", "Reconnected on attempt {}/{}", attempt, kDeepgramReconnectAttempts);
      co_return std::move(*connection);
    }
    QL_WARN("[Deepgram]", "Reconnect attempt {} failed", attempt);
    backoff = std::min(backoff * 2, kDeepgramMaxBackoff);
  }
  QL_ERROR("[Deepgram]", "Reconnect exhausted after {} attempts", kDeepgramReconnectAttempts);
  co_return std::nullopt;
}

namespace {

Task<Result<void>> as_step(Task<DeepgramResult<void>> operation) {
  auto result = co_await std::move(operation);
  if (!result) co_return fail(result.error().message());
  co_return Result<void>{};
}

enum class InputKind { Mic, Speaker, Tick, Nothing };

struct Input {
  InputKind kind = InputKind::Nothing;
  audio::AudioBlock block;
};

class DeepgramStreamLoop {
 public:
  DeepgramStreamLoop(platform::AppHandle& app, DeepgramStreamInputs inputs)
      : app_(app),
        clock_(app.runtime.clock()),
        millis_(live_process_millis(clock_)),
        in_(std::move(inputs)),
        policy_(deepgram_live_queue_policy()),
        last_transcript_at_(std::make_shared<std::atomic<std::uint64_t>>(millis_.now_ms())),
        watchdog_(new_live_stream_watchdog(millis_, last_transcript_at_)),
        rng_(std::random_device{}()) {
    const Instant now = clock_.now();
    last_mic_ = now;
    last_speaker_ = now;
  }

  ~DeepgramStreamLoop() {
    // Ended before its own close ran (cancelled): the socket still goes.
    if (connection_ && !closed_) retire_deepgram_connection(*connection_);
  }

  Task<Result<void>> run() {
    co_await read_session();
    const auto language = deepgram_language_from_setting(read_language_setting());
    options_ = deepgram_options_for_language(language);
    QL_INFO("[Deepgram]", "language config: auto_detect={} language={}", options_.auto_detect_language,
            options_.language);
    QL_INFO("[Deepgram]", "Starting cloud transcription session (mixed audio mode)");

    auto first = co_await connect_deepgram_stream(app_, options_);
    if (!first) {
      QL_ERROR("[Deepgram]", "Failed to start session");
      (void)app_.events.emit("transcription-error", kDeepgramConnectFailed);
      co_return fail(kDeepgramConnectFailed);
    }
    connection_ = std::move(*first);
    watchdog_.stream_generation->store(connection_->stream_id);
    watchdog_.transcript_position_ms->store(0);
    watchdog_.audio_sent_ms = 0;
    watchdog_.note_voiced_audio();
    last_transcript_at_->store(millis_.now_ms());
    watchdog_.lag_sampled = false;
    watchdog_.lag_growing = false;
    install_transcript_handler();

    next_keepalive_ = clock_.now();
    last_send_ = clock_.now();
    for (;;) {
      if (producers_gone(in_.mic) && producers_gone(in_.speaker)) {
        QL_INFO("[Deepgram]", "Audio channels closed, flushing tail audio");
        break;
      }
      if (should_close_billable_stream(in_.hosted_transcript, in_.viewer_demand)) {
        QL_WARN("[Deepgram]", "A hosted canonical transcript is live for this meeting; closing this billable stream");
        break;
      }
      auto input = co_await next_input();
      bool streaming = co_await handle(std::move(input));
      if (streaming) streaming = co_await process_buffers();
      if (!streaming && !co_await reconnect()) break;
    }
    co_await end_stream();
    if (gave_up_) co_return fail(kDeepgramReconnectGaveUp);
    co_return Result<void>{};
  }

 private:
  std::optional<nlohmann::json> read_language_setting() {
    auto value = app::read_settings_value(app_, "transcription_language");
    if (!value) return std::nullopt;
    return *value;
  }

  Task<void> read_session() {
    if (auto db = app_.state.try_get<db::Database>()) database_ = *db;
    if (auto shared = app_.state.try_get<app::SharedAppState>()) {
      auto locked = co_await shared->lock();
      recording_id_ = co_await locked->current_recording_id->get();
    }
  }

  void install_transcript_handler() {
    assembler_ = std::make_shared<SharedTranscriptAssembler>();
    if (database_ && recording_id_)
      writer_ = LiveTranscriptWriter::start(app_.runtime.executor(), clock_, *database_, *recording_id_,
                                            in_.recording_dir, in_.outcome);
    LiveTranscriptHandler handler{.events = &app_.events,
                                  .recording_id = recording_id_,
                                  .current_stream_id = watchdog_.stream_generation,
                                  .last_transcript_at = last_transcript_at_,
                                  .transcript_end_ms = watchdog_.transcript_position_ms,
                                  .interim_gate = std::make_shared<InterimGate>(),
                                  .assembler = assembler_,
                                  .recording_dir = in_.recording_dir,
                                  .start_offset_secs = in_.start_offset_secs,
                                  .writer = writer_,
                                  .millis = millis_,
                                  .source = LiveTranscriptSource::Deepgram};
    registration_ = LiveTranscriptRegistration(app_.events, std::move(handler));
  }

  // ---- one pass ----

  // An absent queue has no producers from the start.
  static bool producers_gone(const Receiver<audio::AudioBlock>& queue) { return !queue || queue.is_disconnected(); }

  static bool can_deliver(const Receiver<audio::AudioBlock>& queue) {
    return queue && !(queue.is_disconnected() && queue.size() == 0);
  }

  Task<Input> next_input() {
    std::array<int, 3> order{0, 1, 2};
    std::shuffle(order.begin(), order.end(), rng_);
    for (int source : order) {
      if (source == 2) {
        if (clock_.now() >= next_keepalive_) {
          next_keepalive_ += kDeepgramKeepAlivePeriod;
          co_return Input{InputKind::Tick, {}};
        }
        continue;
      }
      auto& queue = source == 0 ? in_.mic : in_.speaker;
      if (!queue) continue;
      if (auto block = queue.try_recv())
        co_return Input{source == 0 ? InputKind::Mic : InputKind::Speaker, std::move(*block)};
    }
    const Instant deadline = std::min(clock_.now() + kDeepgramPassWait, next_keepalive_);
    // One queue is waited on, the one that delivered last (so a source
    // playing alone is taken at once); the other is looked at again within
    // 30 ms.
    auto* first = last_from_speaker_ ? &in_.speaker : &in_.mic;
    auto* second = last_from_speaker_ ? &in_.mic : &in_.speaker;
    auto* queue = can_deliver(*first) ? first : can_deliver(*second) ? second : nullptr;
    if (queue == nullptr) {
      co_await sleep_until(clock_, deadline);
      co_return Input{};
    }
    auto block = co_await queue->recv_until(&clock_, deadline);
    if (!block) co_return Input{};
    co_return Input{queue == &in_.mic ? InputKind::Mic : InputKind::Speaker, std::move(*block)};
  }

  void cap_buffer(std::vector<float>& buffer, std::string_view label) {
    cap_live_buffer(buffer, kDeepgramBufferCapFrames * kDeepgramFrameSamples, label);
  }

  void take_block(Receiver<audio::AudioBlock>& queue, audio::AudioBlock block, std::vector<float>& buffer,
                  Instant& last_block, std::string_view queue_label, std::string_view buffer_label) {
    auto samples = audio::drop_stale_live_audio_blocks(queue, std::move(block), policy_, queue_label);
    auto resampled = audio::resample_audio(samples, audio::kPipelineSampleRate, kLiveStreamRateHz);
    buffer.insert(buffer.end(), resampled.begin(), resampled.end());
    last_block = clock_.now();
    cap_buffer(buffer, buffer_label);
  }

  // False when the stream must be replaced.
  Task<bool> handle(Input input) {
    switch (input.kind) {
      case InputKind::Mic:
        last_from_speaker_ = false;
        take_block(in_.mic, std::move(input.block), mic_, last_mic_, "Deepgram mic queue", "Deepgram mic buffer");
        break;
      case InputKind::Speaker:
        last_from_speaker_ = true;
        take_block(in_.speaker, std::move(input.block), speaker_, last_speaker_, "Deepgram speaker queue",
                   "Deepgram speaker buffer");
        break;
      case InputKind::Tick:
        co_return co_await keepalive_tick();
      case InputKind::Nothing:
        break;
    }
    co_return true;
  }

  Task<bool> keepalive_tick() {
    const auto idle = std::chrono::duration_cast<milliseconds>(clock_.now() - last_send_);
    QL_DEBUG("[Deepgram]", "Keepalive tick: mic={} speaker={} mixed={} samples buffered, {}ms since last send",
             mic_.size(), speaker_.size(), mixed_.size(), idle.count());
    if (idle <= kDeepgramKeepAliveIdle) co_return true;
    QL_DEBUG("[Deepgram]", "Sending keepalive (no audio for 5s)");
    auto sent = co_await run_with_timeout(clock_, "Deepgram keepalive", as_step(send_deepgram_keepalive_message(*connection_)));
    if (sent) co_return true;
    QL_WARN("[Deepgram]", "Keepalive failed, attempting reconnect");
    co_return false;
  }

  // Sends one frame; false (logged) when the send failed.
  Task<bool> send_frame(std::vector<float> frame, const char* step, const char* kind) {
    auto bytes = audio::f32_to_pcm16_bytes(frame);
    QL_DEBUG("[Deepgram]", "Sending {} audio: {} bytes", kind, bytes.size());
    auto sent = co_await run_with_timeout(clock_, step, as_step(send_deepgram_audio(*connection_, std::move(bytes))));
    if (!sent) {
      QL_ERROR("[Deepgram]", "Failed to send {} audio, attempting reconnect: {}", kind, sent.error().message);
      co_return false;
    }
    last_send_ = clock_.now();
    watchdog_.add_audio_sent(static_cast<std::uint64_t>(
        std::llround(static_cast<double>(frame.size()) / static_cast<double>(kLiveStreamRateHz) * 1000.0)));
    if (is_voiced_frame(frame)) watchdog_.note_voiced_audio();
    co_return true;
  }

  void mix() {
    audio::mix_pending_samples(mic_, speaker_, mixed_, audio::kMicMixGain, audio::kSpeakerMixGain);
  }

  // False when the stream must be replaced.
  Task<bool> process_buffers() {
    mix();
    cap_buffer(mixed_, "Deepgram mixed buffer");
    while (mixed_.size() >= kDeepgramFrameSamples) {
      if (!co_await send_frame(take_front(mixed_, kDeepgramFrameSamples), "Deepgram mixed audio send", "mixed"))
        co_return false;
    }
    const Instant now = clock_.now();
    if (mic_.size() >= kDeepgramFrameSamples && speaker_.empty() && now - last_speaker_ >= kDeepgramSingleSourceQuiet) {
      auto frame = take_front(mic_, kDeepgramFrameSamples);
      scale_and_clamp(frame, 1.0f);
      if (!co_await send_frame(std::move(frame), "Deepgram mic-only audio send", "mic-only")) co_return false;
    }
    if (speaker_.size() >= kDeepgramFrameSamples && mic_.empty() && now - last_mic_ >= kDeepgramSingleSourceQuiet) {
      auto frame = take_front(speaker_, kDeepgramFrameSamples);
      scale_and_clamp(frame, audio::kSpeakerMixGain);
      if (!co_await send_frame(std::move(frame), "Deepgram speaker-only audio send", "speaker-only")) co_return false;
    }
    if (auto stall = watchdog_.check_live_stream_health()) {
      QL_WARN("[Deepgram]", "Resetting live stream due to {} (sent_audio={:.1f}s transcript_end={:.1f}s)",
              live_stream_stall_reason(*stall), static_cast<double>(watchdog_.audio_sent_ms) / 1000.0,
              static_cast<double>(watchdog_.transcript_position_ms->load()) / 1000.0);
      (void)co_await run_with_timeout(clock_, "Deepgram lag reset close", as_step(close_deepgram_socket(*connection_)));
      co_return false;
    }
    co_return true;
  }

  // ---- reconnect ----

  // False when no new connection could be made: the stream ends.
  Task<bool> reconnect() {
    auto next = co_await reconnect_deepgram_stream(app_, options_, watchdog_.reset_streak != 0);
    if (!next) {
      // The rest of the recording has no live transcript: the saved audio
      // must be transcribed again, and the stream's end is a failure.
      gave_up_ = true;
      if (in_.outcome) {
        in_.outcome->live_transcript_incomplete.store(true);
        in_.outcome->task_failed.store(true);
      }
      co_return false;
    }
    // The old socket is closed in the background, bounded, so an abandoned
    // stream holds neither a connection nor a receiver for long.
    retire_deepgram_connection(*connection_);
    connection_ = std::move(*next);
    watchdog_.note_live_stream_reset(connection_->stream_id);
    std::atomic<bool> unused{false};
    audio::drain_live_queues_at_reconnect(in_.mic, in_.speaker, mic_, speaker_, mixed_,
                                          in_.outcome ? in_.outcome->live_transcript_incomplete : unused, "Deepgram");
    last_send_ = clock_.now();
    co_return true;
  }

  // ---- the end ----

  Task<void> send_tail(std::vector<float> samples, const char* step, const char* what) {
    auto bytes = audio::f32_to_pcm16_bytes(samples);
    auto sent = co_await run_with_timeout(clock_, step, as_step(send_deepgram_audio(*connection_, std::move(bytes))));
    if (!sent) QL_WARN("[Deepgram]", "Failed to send tail {} audio: {}", what, sent.error().message);
  }

  Task<void> end_stream() {
    mix();
    if (!mixed_.empty()) co_await send_tail(std::exchange(mixed_, {}), "Deepgram tail mixed audio send", "mixed");
    if (!mic_.empty()) {
      auto samples = std::exchange(mic_, {});
      scale_and_clamp(samples, 1.0f);
      co_await send_tail(std::move(samples), "Deepgram tail mic audio send", "mic");
    }
    if (!speaker_.empty()) {
      auto samples = std::exchange(speaker_, {});
      scale_and_clamp(samples, audio::kSpeakerMixGain);
      co_await send_tail(std::move(samples), "Deepgram tail speaker audio send", "speaker");
    }

    const std::uint64_t baseline = last_transcript_at_->load();
    auto finalized =
        co_await run_with_timeout(clock_, "Deepgram finalize request", as_step(send_deepgram_finalize(*connection_)));
    if (!finalized) {
      QL_WARN("[Deepgram]", "Finalize request failed: {}", finalized.error().message);
    } else {
      QL_INFO("[Deepgram]", "Sent finalize request; waiting for final tail transcript");
      bool tail = false;
      {
        std::lock_guard lock(assembler_->mutex);
        tail = assembler_->assembler.has_uncommitted_tail();
      }
      const bool snippet = recording_id_ && is_snippet_id(*recording_id_);
      co_await wait_for_tail_drain(tail_drain_params("Deepgram", last_transcript_at_, baseline, snippet, tail), clock_,
                                   millis_);
    }

    auto closed = co_await run_with_timeout(clock_, "Deepgram close", as_step(close_deepgram_socket(*connection_)));
    closed_ = true;
    if (!closed) QL_WARN("[Deepgram]", "Close failed: {}", closed.error().message);

    // Lines already queued land before the tail that follows them.
    if (writer_) (void)co_await writer_->flush(kDeepgramLineDrainLimit);
    co_await flush_interim_tail(recording_id_, assembler_, in_.recording_dir, "Deepgram", database_);
    const double seconds = co_await deepgram_audio_seconds_sent(*connection_);
    QL_INFO("[Deepgram]", "Session closed after {:.1f}s of audio", seconds);
    registration_.reset();
    if (writer_) (void)co_await writer_->finish(kDeepgramLineDrainLimit);
  }

  platform::AppHandle& app_;
  Clock& clock_;
  audio::MonotonicMillis millis_;
  DeepgramStreamInputs in_;
  audio::LiveQueuePolicy policy_;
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
  DeepgramOptions options_;
  std::optional<DeepgramConnection> connection_;
  std::shared_ptr<SharedTranscriptAssembler> assembler_;
  std::shared_ptr<LiveTranscriptWriter> writer_;
  LiveTranscriptRegistration registration_;
  std::minstd_rand rng_;
  bool last_from_speaker_ = false;
  bool gave_up_ = false;
  bool closed_ = false;
};

}  // namespace

Task<Result<void>> run_deepgram_stream(platform::AppHandle& app, DeepgramStreamInputs inputs) {
  auto loop = std::make_unique<DeepgramStreamLoop>(app, std::move(inputs));
  co_return co_await loop->run();
}

}  // namespace ql::transcription
