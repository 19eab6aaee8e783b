// Turns a language setting into connection options, then drives one connection through a loop that
// receives input, sends mixed frames and replaces the connection when needed. Trouble travels as a
// plain false: the keepalive check and the frame pass both return it, and run() answers it with a
// reconnect. The first connection must exist before the loop starts, because the later steps
// dereference it unchecked. Once the loop ends, in order or because no replacement could be made,
// the same closing sequence runs.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::fsm"
#include "transcription/deepgram_stream.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "audio/mixing.hpp"
#include "audio/pcm.hpp"
#include "audio/sample_math.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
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
  const std::string_view trimmed = text::trim_white_space(value->get_ref<const std::string&>());
  if (trimmed.empty() || trimmed == "auto") return std::nullopt;
  // Without a separator find_first_of gives npos and substr keeps the whole text. The views point
  // into the setting's own string, so the prefix is copied before it is lower-cased.
  const std::string_view prefix = text::trim_white_space(trimmed.substr(0, trimmed.find_first_of("_-")));
  std::string language(prefix);
  for (char& c : language)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return language;
}

// With no language, options.language keeps its default and only the detection flag changes; with
// one, the flag keeps its default.
DeepgramOptions deepgram_options_for_language(const std::optional<std::string>& language) {
  DeepgramOptions options = default_deepgram_options();
  if (language)
    options.language = *language;
  else
    options.auto_detect_language = true;
  return options;
}

Task<std::optional<DeepgramConnection>> reconnect_deepgram_stream(const TranscriptionServices& services,
                                                                  DeepgramOptions options, bool quiet) {
  Clock& clock = services.clock();
  // The pause comes before each attempt, the first included, so five failures spend 15.5 s in
  // pauses alone (0.5 + 1 + 2 + 4 + 8) on top of the time the connects take. The cap first applies
  // to the value computed after the fifth failure, which is no longer used; it would matter if the
  // attempt count were raised.
  milliseconds backoff = kDeepgramFirstBackoff;
  for (std::uint32_t attempt = 1; attempt <= kDeepgramReconnectAttempts; ++attempt) {
    if (!quiet)
      (void)services.events.emit("transcription-warning", fmt::format("Reconnecting Deepgram transcription ({}/{})",
                                                                      attempt, kDeepgramReconnectAttempts));
    co_await sleep_for(clock, backoff);
    auto connection = co_await connect_deepgram_stream(services, options);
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

// Adapts a Deepgram operation to the result type passed to run_with_timeout here. Only the error's
// message survives, so callers can log the failure but cannot tell its kind.
Task<Result<void>> as_step(Task<DeepgramResult<void>> operation) {
  auto result = co_await std::move(operation);
  if (!result) co_return fail(result.error().message());
  co_return Result<void>{};
}

class DeepgramStreamLoop : LiveStreamLoopBase {
 public:
  DeepgramStreamLoop(const TranscriptionServices& services, DeepgramStreamInputs inputs)
      : LiveStreamLoopBase(services, std::move(inputs), deepgram_live_queue_policy(),
                           LiveLoopTraits{.label = "Deepgram",
                                          .source = LiveTranscriptSource::Deepgram,
                                          .keepalive_period = kDeepgramKeepAlivePeriod,
                                          .pass_wait = kDeepgramPassWait,
                                          .idle_waits_for_tick = false,
                                          .frame_samples = kDeepgramFrameSamples,
                                          .buffer_cap_frames = kDeepgramBufferCapFrames,
                                          .single_source_quiet = kDeepgramSingleSourceQuiet,
                                          .line_drain_limit = kDeepgramLineDrainLimit}) {}

  ~DeepgramStreamLoop() {
    // Ended before its own close ran (cancelled): the socket still goes.
    if (connection_ && !closed_) retire_deepgram_connection(*connection_);
  }

  Task<Result<void>> run() {
    co_await read_session();
    const auto language = deepgram_language_from_setting(read_language_setting());
    // Set once per recording and used again for every replacement connection, so a setting changed
    // midway does not reach a running stream.
    options_ = deepgram_options_for_language(language);
    QL_INFO("[Deepgram]", "language config: auto_detect={} language={}", options_.auto_detect_language,
            options_.language);
    QL_INFO("[Deepgram]", "Starting cloud transcription session (mixed audio mode)");

    // The first connect gets one try and no backoff. Its failure returns before end_stream(),
    // which needs a connection, and leaves connection_ empty so the destructor has nothing to
    // retire.
    auto first = co_await connect_deepgram_stream(services_, options_);
    if (!first) {
      QL_ERROR("[Deepgram]", "Failed to start session");
      (void)services_.events.emit("transcription-error", kDeepgramConnectFailed);
      co_return fail(kDeepgramConnectFailed);
    }
    connection_ = std::move(*first);
    begin_streaming(connection_->stream_id);

    for (;;) {
      if (channels_closed()) {
        QL_INFO("[Deepgram]", "Audio channels closed, flushing tail audio");
        break;
      }
      // Leaving here is an orderly end: the tail is still sent and finalized, and run() returns
      // success because gave_up_ stays false.
      if (should_close_billable()) {
        QL_WARN("[Deepgram]", "A hosted canonical transcript is live for this meeting; closing this billable stream");
        break;
      }
      auto input = co_await next_input();
      bool streaming = co_await handle(std::move(input));
      // A failed keepalive skips the frame pass, so no audio is offered to a connection already
      // known to be bad. After a successful reconnect the loop carries on with the next input.
      if (streaming) streaming = co_await process_buffers();
      if (!streaming && !co_await reconnect()) break;
    }
    // This also runs after giving up. reconnect() leaves the old connection in place when it
    // fails, so the steps below still have one to work on, and their failures are only logged.
    co_await end_stream();
    if (gave_up_) co_return fail(kDeepgramReconnectGaveUp);
    co_return Result<void>{};
  }

 private:
  // ---- one pass ----

  // False when the stream must be replaced.
  Task<bool> handle(LiveInput input) {
    if (take_input(input)) co_return co_await keepalive_tick();
    co_return true;
  }

  Task<bool> keepalive_tick() {
    const auto idle = std::chrono::duration_cast<milliseconds>(clock_.now() - last_send_);
    QL_DEBUG("[Deepgram]", "Keepalive tick: mic={} speaker={} mixed={} samples buffered, {}ms since last send",
             mic_.size(), speaker_.size(), mixed_.size(), idle.count());
    // The period between ticks and the idle limit are separate: a tick 3 s after the last frame
    // sends nothing, one after 6 s sends a keepalive. Exactly 5000 ms still counts as active, and
    // the cast drops fractions of a millisecond.
    if (idle <= kDeepgramKeepAliveIdle) co_return true;
    QL_DEBUG("[Deepgram]", "Sending keepalive (no audio for 5s)");
    auto sent = co_await run_with_timeout(clock_, "Deepgram keepalive", as_step(send_deepgram_keepalive_message(*connection_)));
    if (sent) co_return true;
    QL_WARN("[Deepgram]", "Keepalive failed, attempting reconnect");
    co_return false;
  }

  // Sends one frame; false (logged) when the send failed.
  Task<bool> send_frame(std::vector<float> frame, std::string step, std::string_view kind) {
    // A full frame of 3200 samples becomes 6400 bytes. The samples are kept beside the bytes
    // because note_frame_sent() needs them once the send has succeeded; a failed frame is never
    // noted as sent.
    auto bytes = audio::f32_to_pcm16_bytes(frame);
    QL_DEBUG("[Deepgram]", "Sending {} audio: {} bytes", kind, bytes.size());
    auto sent = co_await run_with_timeout(clock_, std::move(step),
                                          as_step(send_deepgram_audio(*connection_, std::move(bytes))));
    if (!sent) {
      QL_ERROR("[Deepgram]", "Failed to send {} audio, attempting reconnect: {}", kind, sent.error().message);
      co_return false;
    }
    note_frame_sent(frame);
    co_return true;
  }

  // False when the stream must be replaced.
  Task<bool> process_buffers() {
    mix_and_cap();
    // One FramePass lives for the whole drain and is handed to every next_frame() call, so it must
    // not be created anew inside the loop.
    FramePass pass;
    while (auto frame = next_frame(pass)) {
      // Only the samples are moved out of the frame, so its kind can still be read in the same
      // call.
      if (!co_await send_frame(std::move(frame->samples), frame_step(frame->kind), live_frame_name(frame->kind)))
        co_return false;
    }
    // Health is judged after the frames of this pass have gone out. A stall takes the same way out
    // as a failed send; the result of the close is dropped because reconnect() replaces the
    // connection in any case.
    if (auto stall = watchdog_.check_live_stream_health()) {
      log_stall_reset(live_stream_stall_reason(*stall));
      (void)co_await run_with_timeout(clock_, "Deepgram lag reset close", as_step(close_deepgram_socket(*connection_)));
      co_return false;
    }
    co_return true;
  }

  // ---- reconnect ----

  // False when no new connection could be made: the stream ends.
  Task<bool> reconnect() {
    // A non-zero reset_streak silences the "transcription-warning" events during the attempts; the
    // log lines are written either way.
    auto next = co_await reconnect_deepgram_stream(services_, options_, watchdog_.reset_streak != 0);
    if (!next) {
      // The rest of the recording has no live transcript: the saved audio
      // must be transcribed again, and the stream's end is a failure.
      gave_up_ = true;
      // The outcome is optional. Both flags are set before the closing sequence starts, so they
      // are already visible while that sequence is still waiting on the network.
      if (in_.outcome) {
        in_.outcome->live_transcript_incomplete.store(true);
        in_.outcome->task_failed.store(true);
      }
      co_return false;
    }
    // The old socket is closed in the background, bounded, so an abandoned
    // stream holds neither a connection nor a receiver for long.
    retire_deepgram_connection(*connection_);
    // The old connection must be retired before this assignment overwrites it, and the new stream
    // id is announced only once the new connection is in place.
    connection_ = std::move(*next);
    note_replacement(connection_->stream_id);
    co_return true;
  }

  // ---- the end ----

  Task<void> send_tail(std::vector<float> samples, std::string step, std::string_view what) {
    // Unlike send_frame(), a failure here is only logged: the stream is ending, so there is no
    // reconnect and the remaining steps still run.
    auto bytes = audio::f32_to_pcm16_bytes(samples);
    auto sent = co_await run_with_timeout(clock_, std::move(step),
                                          as_step(send_deepgram_audio(*connection_, std::move(bytes))));
    if (!sent) QL_WARN("[Deepgram]", "Failed to send tail {} audio: {}", what, sent.error().message);
  }

  Task<void> end_stream() {
    for (auto& tail : take_tails()) co_await send_tail(std::move(tail.samples), tail_step(tail.what), tail.what);

    // Read before the finalize request goes out. Read afterwards, it could already include the
    // answer to that request, and the wait would then look for a transcript later than the last
    // one.
    const std::uint64_t baseline = last_transcript_at_->load();
    auto finalized =
        co_await run_with_timeout(clock_, "Deepgram finalize request", as_step(send_deepgram_finalize(*connection_)));
    if (!finalized) {
      QL_WARN("[Deepgram]", "Finalize request failed: {}", finalized.error().message);
    } else {
      QL_INFO("[Deepgram]", "Sent finalize request; waiting for final tail transcript");
      co_await wait_for_last_transcript(baseline);
    }

    auto closed = co_await run_with_timeout(clock_, "Deepgram close", as_step(close_deepgram_socket(*connection_)));
    // Set even when the close failed or timed out, so the destructor does not retire the
    // connection a second time. Until this line a cancelled task still leaves that work to the
    // destructor.
    closed_ = true;
    if (!closed) QL_WARN("[Deepgram]", "Close failed: {}", closed.error().message);

    co_await store_interim_tail();
    const double seconds = co_await deepgram_audio_seconds_sent(*connection_);
    QL_INFO("[Deepgram]", "Session closed after {:.1f}s of audio", seconds);
    co_await release_transcript_handler();
  }

  DeepgramOptions options_;
  // Empty until the first connect succeeds and never emptied afterwards; replacements overwrite it
  // in place.
  std::optional<DeepgramConnection> connection_;
  // Carries the lost stream past the orderly end, so that run() reports failure only after the
  // tail work is done.
  bool gave_up_ = false;
  bool closed_ = false;
};

}  // namespace

Task<Result<void>> run_deepgram_stream(const TranscriptionServices& services, DeepgramStreamInputs inputs) {
  // The loop object is owned by this coroutine's frame, so destroying a suspended task also
  // destroys the loop and runs its destructor. services is held by reference and must outlive the
  // task.
  auto loop = std::make_unique<DeepgramStreamLoop>(services, std::move(inputs));
  co_return co_await loop->run();
}

}  // namespace ql::transcription
