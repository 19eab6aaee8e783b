#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "transcription/cloud_live_stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "app/app_state.hpp"
#include "app/settings_values.hpp"
#include "audio/mixing.hpp"
#include "audio/pcm.hpp"
#include "audio/recording_events.hpp"
#include "audio/resample.hpp"
#include "cloud/environment.hpp"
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

audio::LiveQueuePolicy cloud_live_queue_policy() { return audio::LiveQueuePolicy{80, 20, 12}; }

std::chrono::milliseconds cloud_first_connect_pause(std::uint32_t attempt) {
  return attempt <= 1 ? milliseconds(500) : milliseconds(1500);
}

std::optional<std::string> cloud_language_from_setting(const std::optional<nlohmann::json>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = json::trim_white_space(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

namespace cloud_live_impl {

audio::RecorderApp recorder_of(platform::AppHandle& app) { return {app.runtime, app.events, app.settings}; }

void emit_warning(platform::AppHandle& app, const std::string& text) {
  (void)app.events.emit(kTranscriptionWarningEvent, EventBus::Payload(text));
}

}  // namespace cloud_live_impl

Task<std::optional<CloudTranscriptionStream>> reconnect_cloud_transcription_stream(platform::AppHandle& app,
                                                                                   bool use_staging,
                                                                                   std::optional<std::string> language,
                                                                                   bool quiet) {
  Clock& clock = app.runtime.clock();
  milliseconds backoff = kCloudFirstBackoff;
  for (std::uint32_t attempt = 1; attempt <= kCloudReconnectAttempts; ++attempt) {
    if (!quiet)
      cloud_live_impl::emit_warning(
          app, fmt::format("Reconnecting Quillory transcription ({}/{})", attempt, kCloudReconnectAttempts));
    co_await sleep_for(clock, backoff);
    auto stream = co_await connect_transcription_stream(app, use_staging, language, std::nullopt);
    if (stream) {
      QL_INFO("[DIRirireduzorev]", "Reconnected on attempt {}/{}", attempt, kCloudReconnectAttempts);
      co_return std::move(*stream);
    }
    QL_WARN("[DIRirireduzorev]", "Reconnect attempt {} failed: {}", attempt, stream.error().debug_text());
    backoff = std::min(backoff * 2, kCloudMaxBackoff);
  }
  QL_ERROR("[DIRirireduzorev]", "Reconnect exhausted after {} attempts", kCloudReconnectAttempts);
  co_return std::nullopt;
}

namespace cloud_live_impl {

Task<Result<void>> as_step(Task<cloud::CloudResult<void>> operation) {
  auto result = co_await std::move(operation);
  if (!result) co_return fail(result.error().message());
  co_return Result<void>{};
}

bool is_retryable_connect_error(const cloud::CloudError& error) {
  using K = cloud::CloudError::Kind;
  switch (error.kind()) {
    case K::NetworkError:
    case K::ProviderError:
    case K::RateLimited:
    case K::WebSocketError:
    case K::ApiError:
      return true;
    default:
      return false;
  }
}

enum class InputKind { Mic, Speaker, Tick, Nothing };

struct Input {
  InputKind kind = InputKind::Nothing;
  audio::AudioBlock block;
};

// Why the loop must replace its stream.
enum class Trigger { Keepalive, ReaderEnded, Mixed, MicOnly, SpeakerOnly, Watchdog };

struct Interruption {
  Trigger trigger;
  // The reader's end text, or the watchdog's reason.
  std::string detail;
};

// One attempt of the first connection under its 20 s limit.
struct ConnectAttempt {
  std::optional<CloudTranscriptionStream> stream;
  std::optional<cloud::CloudError> error;  // none with no stream: timed out
};

class CloudStreamLoop {
 public:
  CloudStreamLoop(platform::AppHandle& app, CloudStreamInputs inputs)
      : app_(app),
        clock_(app.runtime.clock()),
        millis_(live_process_millis(clock_)),
        in_(std::move(inputs)),
        policy_(cloud_live_queue_policy()),
        last_transcript_at_(std::make_shared<std::atomic<std::uint64_t>>(millis_.now_ms())),
        watchdog_(new_live_stream_watchdog(millis_, last_transcript_at_)),
        rng_(std::random_device{}()) {
    const Instant now = clock_.now();
    last_mic_ = now;
    last_speaker_ = now;
  }

  ~CloudStreamLoop() {
    // Ended before its own close ran (cancelled, or gave up): the socket
    // still goes, in the background and bounded.
    if (stream_ && !closed_) retire_cloud_transcription_stream(*stream_);
  }

  Task<Result<void>> run() {
    co_await read_session();
    QL_WARN("[DIRirireduzorev]",
            "Starting cloud transcription session (mixed audio mode, use_staging will be resolved next)");
    use_staging_ = cloud::use_staging_environment(app_);
    language_ = cloud_language_from_setting(read_language_setting());
    QL_WARN("[DIRirireduzorev]", "use_staging={} language={} — about to call start_transcription_session", use_staging_,
            language_ ? fmt::format("Some(\"{}\")", *language_) : std::string("None"));

    auto first = co_await first_connection();
    if (!first) co_return std::unexpected(first.error());
    stream_ = std::move(*first);
    QL_WARN("[DIRirireduzorev]", "Session started successfully, entering audio loop");
    watchdog_.stream_generation->store(stream_->sequence);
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
        QL_INFO("[DIRirireduzorev]", "Audio channels closed, flushing tail audio");
        break;
      }
      if (should_close_billable(in_.hosted_transcript, in_.viewer_demand)) {
        QL_WARN("[DIRirireduzorev]",
                "A hosted canonical transcript is live for this meeting; closing this billable stream");
        break;
      }
      auto input = co_await next_input();
      auto interrupted = co_await handle(std::move(input));
      if (interrupted) {
        auto resumed = co_await reconnect(*interrupted);
        if (!resumed) co_return co_await give_up(std::move(resumed.error()));
        // After a failed keep-alive the same pass goes on with the new
        // stream; every other trigger starts the next pass.
        if (interrupted->trigger != Trigger::Keepalive) continue;
      }
      if (auto trouble = co_await process_buffers()) {
        auto resumed = co_await reconnect(*trouble);
        if (!resumed) co_return co_await give_up(std::move(resumed.error()));
      }
    }
    co_await end_stream();
    co_return Result<void>{};
  }

 private:
  static bool should_close_billable(const std::optional<audio::WatchReceiver<bool>>& hosted,
                                    const std::optional<audio::WatchReceiver<bool>>& viewers) {
    return (hosted && hosted->get()) || (viewers && !viewers->get());
  }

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

  // ---- first connection ----

  void emit_state(std::string_view state, std::uint32_t attempt, std::optional<milliseconds> delay = std::nullopt,
                  const std::string* error = nullptr) {
    EventBus::Payload payload = EventBus::Payload::object();
    payload["attempt"] = attempt;
    payload["backend"] = "ql_transcription";
    if (delay) payload["delayMs"] = delay->count();
    if (error) payload["error"] = *error;
    payload["maxAttempts"] = kCloudFirstConnectAttempts;
    if (delay) payload["nextAttempt"] = attempt + 1;
    payload["state"] = state;
    (void)app_.events.emit(kTranscriptionStateEvent, payload);
  }

  Task<ConnectAttempt> connect_once() {
    auto handle = spawn<cloud::CloudResult<CloudTranscriptionStream>>(
        app_.runtime.executor(), connect_transcription_stream(app_, use_staging_, language_, std::nullopt));
    JoinOutcome<cloud::CloudResult<CloudTranscriptionStream>> outcome{JoinStatus::TimedOut, std::nullopt, nullptr};
    try {
      outcome = co_await handle.join_until(clock_, clock_.now() + kCloudFirstConnectLimit);
    } catch (...) {
      handle.cancel();
      throw;
    }
    ConnectAttempt attempt;
    if (outcome.status == JoinStatus::TimedOut) {
      handle.cancel();
      co_return attempt;
    }
    if (outcome.error || !outcome.value) {
      attempt.error = cloud::CloudError::websocket("connect task ended without a result");
      co_return attempt;
    }
    if (*outcome.value)
      attempt.stream = std::move(**outcome.value);
    else
      attempt.error = outcome.value->error();
    co_return attempt;
  }

  Task<Result<CloudTranscriptionStream>> first_connection() {
    for (std::uint32_t n = 1;; ++n) {
      emit_state(n == 1 ? "connecting" : "retrying", n);
      auto attempt = co_await connect_once();
      if (attempt.stream) {
        if (n >= 2)
          QL_INFO("[DIRirireduzorev]", "Initial session connected on attempt {}/{}", n, kCloudFirstConnectAttempts);
        emit_state("connected", n);
        co_return std::move(*attempt.stream);
      }
      const std::string text = attempt.error
                                   ? attempt.error->message()
                                   : fmt::format("session start timed out after {}s", kCloudFirstConnectLimit.count());
      QL_WARN("[DIRirireduzorev]", "Initial connect attempt {}/{} failed: {}", n, kCloudFirstConnectAttempts, text);
      const bool retryable = !attempt.error || is_retryable_connect_error(*attempt.error);
      if (retryable && n < kCloudFirstConnectAttempts) {
        const milliseconds pause = cloud_first_connect_pause(n);
        emit_state("retry-wait", n, pause, &text);
        if (n == 1)
          (void)audio::emit_recorder_toast(recorder_of(app_), "warning", kCloudRetryToastTitle, kCloudRetryToastText);
        co_await sleep_for(clock_, pause);
        continue;
      }
      emit_state("failed", n, std::nullopt, &text);
      co_return fail(fmt::format("Quillory transcription connection failed after {} attempt(s): {}", n, text));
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
                                  .source = LiveTranscriptSource::Cloud};
    registration_ = LiveTranscriptRegistration(app_.events, std::move(handler));
  }

  // ---- one pass ----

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
          next_keepalive_ += kCloudKeepAlivePeriod;
          co_return Input{InputKind::Tick, {}};
        }
        continue;
      }
      auto& queue = source == 0 ? in_.mic : in_.speaker;
      if (!queue) continue;
      if (auto block = queue.try_recv())
        co_return Input{source == 0 ? InputKind::Mic : InputKind::Speaker, std::move(*block)};
    }
    // Wait for a block of the queue that delivered last, or the next tick;
    // the other queue is looked at again within 30 ms.
    const Instant deadline = std::min(clock_.now() + milliseconds(30), next_keepalive_);
    auto* first = last_from_speaker_ ? &in_.speaker : &in_.mic;
    auto* second = last_from_speaker_ ? &in_.mic : &in_.speaker;
    auto* queue = can_deliver(*first) ? first : can_deliver(*second) ? second : nullptr;
    if (queue == nullptr) {
      // Both closed and empty: only the keep-alive tick ends the wait.
      co_await sleep_until(clock_, next_keepalive_);
      co_return Input{};
    }
    auto block = co_await queue->recv_until(&clock_, deadline);
    if (!block) co_return Input{};
    co_return Input{queue == &in_.mic ? InputKind::Mic : InputKind::Speaker, std::move(*block)};
  }

  void take_block(Receiver<audio::AudioBlock>& queue, audio::AudioBlock block, std::vector<float>& buffer,
                  Instant& last_block, std::string_view queue_label, std::string_view buffer_label) {
    auto samples = audio::drop_stale_live_audio_blocks(queue, std::move(block), policy_, queue_label);
    auto resampled = audio::resample_audio(samples, audio::kPipelineSampleRate, kLiveStreamRateHz);
    buffer.insert(buffer.end(), resampled.begin(), resampled.end());
    last_block = clock_.now();
    cap_live_buffer(buffer, kCloudBufferCapFrames * kCloudFrameSamples, buffer_label);
  }

  // An interruption when the stream must be replaced.
  Task<std::optional<Interruption>> handle(Input input) {
    switch (input.kind) {
      case InputKind::Mic:
        last_from_speaker_ = false;
        take_block(in_.mic, std::move(input.block), mic_, last_mic_, "DIRirireduzorev mic queue",
                   "DIRirireduzorev mic buffer");
        break;
      case InputKind::Speaker:
        last_from_speaker_ = true;
        take_block(in_.speaker, std::move(input.block), speaker_, last_speaker_, "DIRirireduzorev speaker queue",
                   "DIRirireduzorev speaker buffer");
        break;
      case InputKind::Tick:
        co_return co_await keepalive_tick();
      case InputKind::Nothing:
        break;
    }
    co_return std::nullopt;
  }

  Task<std::optional<Interruption>> keepalive_tick() {
    if (clock_.now() - last_send_ <= kCloudKeepAliveIdle) co_return std::nullopt;
    auto sent = co_await run_with_timeout(clock_, "DIRirireduzorev keepalive", as_step(send_stream_ping(*stream_)));
    if (sent) co_return std::nullopt;
    QL_WARN("[DIRirireduzorev]", "Keepalive failed, attempting reconnect: {}", sent.error().message);
    co_return Interruption{Trigger::Keepalive, {}};
  }

  // Sends one frame; false (logged) when the send failed.
  Task<bool> send_frame(std::vector<float> frame, const char* step, const char* kind) {
    auto bytes = audio::f32_to_pcm16_bytes(frame);
    auto sent = co_await run_with_timeout(clock_, step, as_step(send_ws_message(*stream_, std::move(bytes))));
    if (!sent) {
      QL_ERROR("[DIRirireduzorev]", "Failed to send {} audio, attempting reconnect: {}", kind, sent.error().message);
      co_return false;
    }
    last_send_ = clock_.now();
    watchdog_.add_audio_sent(static_cast<std::uint64_t>(
        std::llround(static_cast<double>(frame.size()) / static_cast<double>(kLiveStreamRateHz) * 1000.0)));
    if (is_voiced_frame(frame)) watchdog_.note_voiced_audio();
    co_return true;
  }

  void mix() { audio::mix_pending_samples(mic_, speaker_, mixed_, audio::kMicMixGain, audio::kSpeakerMixGain); }

  Task<std::optional<Interruption>> process_buffers() {
    if (auto ended = stream_->first_error->copy()) co_return Interruption{Trigger::ReaderEnded, *ended};
    mix();
    cap_live_buffer(mixed_, kCloudBufferCapFrames * kCloudFrameSamples, "DIRirireduzorev mixed buffer");
    while (mixed_.size() >= kCloudFrameSamples) {
      if (!co_await send_frame(take_front(mixed_, kCloudFrameSamples), "DIRirireduzorev mixed audio send", "mixed"))
        co_return Interruption{Trigger::Mixed, {}};
    }
    const Instant now = clock_.now();
    if (mic_.size() >= kCloudFrameSamples && speaker_.empty() && now - last_speaker_ >= kCloudSingleSourceQuiet) {
      auto frame = take_front(mic_, kCloudFrameSamples);
      scale_and_clamp(frame, 1.0f);
      if (!co_await send_frame(std::move(frame), "DIRirireduzorev mic-only audio send", "mic-only"))
        co_return Interruption{Trigger::MicOnly, {}};
    }
    if (speaker_.size() >= kCloudFrameSamples && mic_.empty() && now - last_mic_ >= kCloudSingleSourceQuiet) {
      auto frame = take_front(speaker_, kCloudFrameSamples);
      scale_and_clamp(frame, audio::kSpeakerMixGain);
      if (!co_await send_frame(std::move(frame), "DIRirireduzorev speaker-only audio send", "speaker-only"))
        co_return Interruption{Trigger::SpeakerOnly, {}};
    }
    if (auto stall = watchdog_.check_live_stream_health()) {
      const std::string reason(live_stream_stall_reason(*stall));
      QL_WARN("[DIRirireduzorev]", "Resetting live stream due to {} (sent_audio={:.1f}s transcript_end={:.1f}s)",
              reason, static_cast<double>(watchdog_.audio_sent_ms) / 1000.0,
              static_cast<double>(watchdog_.transcript_position_ms->load()) / 1000.0);
      (void)co_await run_with_timeout(clock_, "DIRirireduzorev lag reset close",
                                      as_step(close_stream_socket(*stream_)));
      co_return Interruption{Trigger::Watchdog, reason};
    }
    co_return std::nullopt;
  }

  // ---- reconnect ----

  static std::string failure_text(const Interruption& why) {
    switch (why.trigger) {
      case Trigger::Keepalive:
        return "Quillory keepalive reconnect failed";
      case Trigger::ReaderEnded:
        return fmt::format("Quillory transcription stream ended and reconnect failed: {}", why.detail);
      case Trigger::Mixed:
        return "Quillory mixed audio reconnect failed";
      case Trigger::MicOnly:
        return "Quillory mic audio reconnect failed";
      case Trigger::SpeakerOnly:
        return "Quillory speaker audio reconnect failed";
      case Trigger::Watchdog:
        return fmt::format("Quillory watchdog reconnect failed after {}", why.detail);
    }
    return {};
  }

  struct GiveUp {
    std::string error;
    std::string toast_text;
  };

  // Replaces the stream at the live edge; the give-up texts when no new
  // stream could be opened.
  Task<std::expected<void, GiveUp>> reconnect(const Interruption& why) {
    if (why.trigger == Trigger::ReaderEnded) {
      QL_WARN("[DIRirireduzorev]", "Reader ended while recording is active, attempting reconnect: {}", why.detail);
      if (watchdog_.reset_streak == 0)
        (void)audio::emit_recorder_toast(recorder_of(app_), "warning", kCloudReconnectToastTitle,
                                         kCloudReconnectToastText);
      else
        QL_INFO("[DIRirireduzorev]", "suppressing reconnect toast (streak={})", watchdog_.reset_streak);
    }
    auto next =
        co_await reconnect_cloud_transcription_stream(app_, use_staging_, language_, watchdog_.reset_streak != 0);
    if (!next) {
      const std::string shown = why.trigger == Trigger::ReaderEnded ? why.detail : failure_text(why);
      co_return std::unexpected(GiveUp{failure_text(why), shown});
    }
    // The old stream goes in the background, bounded: it holds neither a
    // socket nor a reader for long.
    retire_cloud_transcription_stream(*stream_);
    stream_ = std::move(*next);
    watchdog_.note_live_stream_reset(stream_->sequence);
    std::atomic<bool> unused{false};
    audio::drain_live_queues_at_reconnect(in_.mic, in_.speaker, mic_, speaker_, mixed_,
                                          in_.outcome ? in_.outcome->live_transcript_incomplete : unused,
                                          "DIRirireduzorev");
    last_send_ = clock_.now();
    co_return std::expected<void, GiveUp>{};
  }

  Task<Result<void>> give_up(GiveUp why) {
    (void)audio::emit_recorder_toast(
        recorder_of(app_), "error", kCloudStoppedToastTitle,
        fmt::format("{}. The recording audio is still saved; retranscribe this recording to rebuild the transcript.",
                    why.toast_text));
    // The rest of the recording has no live transcript.
    if (in_.outcome) in_.outcome->live_transcript_incomplete.store(true);
    registration_.reset();
    if (writer_) (void)co_await writer_->finish(kCloudLineDrainLimit);
    co_return fail(why.error);
  }

  // ---- the end ----

  Task<void> send_tail(std::vector<float> samples, const char* step, const char* what) {
    auto bytes = audio::f32_to_pcm16_bytes(samples);
    auto sent = co_await run_with_timeout(clock_, step, as_step(send_ws_message(*stream_, std::move(bytes))));
    if (!sent) QL_WARN("[DIRirireduzorev]", "Failed to send tail {} audio: {}", what, sent.error().message);
  }

  Task<void> end_stream() {
    mix();
    if (!mixed_.empty())
      co_await send_tail(std::exchange(mixed_, {}), "DIRirireduzorev tail mixed audio send", "mixed");
    if (!mic_.empty()) {
      auto samples = std::exchange(mic_, {});
      scale_and_clamp(samples, 1.0f);
      co_await send_tail(std::move(samples), "DIRirireduzorev tail mic audio send", "mic");
    }
    if (!speaker_.empty()) {
      auto samples = std::exchange(speaker_, {});
      scale_and_clamp(samples, audio::kSpeakerMixGain);
      co_await send_tail(std::move(samples), "DIRirireduzorev tail speaker audio send", "speaker");
    }

    const std::uint64_t baseline = last_transcript_at_->load();
    auto signalled =
        co_await run_with_timeout(clock_, "DIRirireduzorev close signal", as_step(send_stream_close_message(*stream_)));
    if (!signalled) {
      QL_WARN("[DIRirireduzorev]", "Close signal failed: {}", signalled.error().message);
    } else {
      bool tail = false;
      {
        std::lock_guard lock(assembler_->mutex);
        tail = assembler_->assembler.has_uncommitted_tail();
      }
      const bool snippet = recording_id_ && is_snippet_id(*recording_id_);
      co_await wait_for_tail_drain(tail_drain_params("DIRirireduzorev", last_transcript_at_, baseline, snippet, tail),
                                   clock_, millis_);
    }

    auto closed =
        co_await run_with_timeout(clock_, "DIRirireduzorev transport close", as_step(close_stream_socket(*stream_)));
    if (!closed) QL_WARN("[DIRirireduzorev]", "Transport close failed: {}", closed.error().message);
    // The reader and socket are let go in the background, bounded.
    retire_cloud_transcription_stream(*stream_);
    closed_ = true;

    // Lines already queued land before the tail that follows them.
    if (writer_) (void)co_await writer_->flush(kCloudLineDrainLimit);
    co_await flush_interim_tail(recording_id_, assembler_, in_.recording_dir, "DIRirireduzorev", database_);
    const std::uint64_t bytes = *co_await stream_->bytes_sent->lock();
    QL_INFO("[DIRirireduzorev]", "Session closed after {:.1f}s of audio", static_cast<double>(bytes) / 32000.0);
    registration_.reset();
    if (writer_) (void)co_await writer_->finish(kCloudLineDrainLimit);
  }

  platform::AppHandle& app_;
  Clock& clock_;
  audio::MonotonicMillis millis_;
  CloudStreamInputs in_;
  audio::LiveQueuePolicy policy_;
  std::optional<db::Database> database_;
  std::optional<std::string> recording_id_;
  bool use_staging_ = false;
  std::optional<std::string> language_;
  std::vector<float> mic_;
  std::vector<float> speaker_;
  std::vector<float> mixed_;
  Instant last_mic_{};
  Instant last_speaker_{};
  Instant last_send_{};
  Instant next_keepalive_{};
  SharedCounter last_transcript_at_;
  LiveStreamWatchdog watchdog_;
  std::optional<CloudTranscriptionStream> stream_;
  std::shared_ptr<SharedTranscriptAssembler> assembler_;
  std::shared_ptr<LiveTranscriptWriter> writer_;
  LiveTranscriptRegistration registration_;
  std::minstd_rand rng_;
  bool last_from_speaker_ = false;
  bool closed_ = false;
};

}  // namespace cloud_live_impl

Task<Result<void>> run_cloud_transcription_stream(platform::AppHandle& app, CloudStreamInputs inputs) {
  auto loop = std::make_unique<cloud_live_impl::CloudStreamLoop>(app, std::move(inputs));
  co_return co_await loop->run();
}

}  // namespace ql::transcription
