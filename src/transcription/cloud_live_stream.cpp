// Carries one recording's live audio to the cloud, from the first connection to an orderly close,
// and swaps the stream when it fails. run() connects, then repeats a pass: take input or a
// keep-alive tick, mix, send frames, consult the watchdog. A step that finds the stream unusable
// does not reconnect itself; it returns an Interruption, which run() turns into a replacement
// stream or, when none opens, into give_up(). The steps share stream_, which must be set before
// the first pass because the senders dereference it unchecked. The normal end goes through
// end_stream(); other exits leave the socket to the destructor.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::fsm"
#include "transcription/cloud_live_stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio/mixing.hpp"
#include "audio/pcm.hpp"
#include "cloud/cloud_services.hpp"
#include "core/text.hpp"
#include "recording_core/recording_events.hpp"
#include "core/logger.hpp"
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

audio::LiveQueuePolicy cloud_live_queue_policy() { return audio::LiveQueuePolicy{80, 20, 12}; }

// With three first attempts there are two pauses, 500 ms and 1500 ms, so pauses add at most 2 s to
// the time spent connecting.
std::chrono::milliseconds cloud_first_connect_pause(std::uint32_t attempt) {
  return attempt <= 1 ? milliseconds(500) : milliseconds(1500);
}

// The trimmed view points into the setting's own string, so it is copied before returning. "  en "
// gives "en"; a number, a null or "   " gives none.
std::optional<std::string> cloud_language_from_setting(const std::optional<nlohmann::json>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

namespace cloud_live_impl {

// The payload is a bare JSON string, not an object. The emit result is dropped on purpose: a
// warning that cannot be delivered must not disturb the stream.
void emit_warning(EventBus& events, const std::string& text) {
  (void)events.emit(kTranscriptionWarningEvent, EventBus::Payload(text));
}

}  // namespace cloud_live_impl

// Every kind of connect error is retried here, unlike in first_connection(), which stops at once
// on errors that waiting cannot cure. `services` is held by reference across the pauses, so the
// caller must keep it alive until the task ends.
Task<std::optional<CloudTranscriptionStream>> reconnect_cloud_transcription_stream(
    const TranscriptionServices& services, bool use_staging, std::optional<std::string> language, bool quiet) {
  Clock& clock = services.clock();
  milliseconds backoff = kCloudFirstBackoff;
  for (std::uint32_t attempt = 1; attempt <= kCloudReconnectAttempts; ++attempt) {
    if (!quiet)
      cloud_live_impl::emit_warning(services.events, fmt::format("Reconnecting Quillory transcription ({}/{})", attempt,
                                                                 kCloudReconnectAttempts));
    // The pause comes before the attempt, the first one included, so a service that has just
    // dropped the stream is not called again at once. Five failures cost 0.5 + 1 + 2 + 4 + 8 =
    // 15.5 s of pauses plus the connect times.
    co_await sleep_for(clock, backoff);
    auto stream = co_await connect_transcription_stream(services, use_staging, language, std::nullopt);
    if (stream) {
      QL_INFO("[DIRirireduzorev]", "Reconnected on attempt {}/{}", attempt, kCloudReconnectAttempts);
      co_return std::move(*stream);
    }
    QL_WARN("[DIRirireduzorev]", "Reconnect attempt {} failed: {}", attempt, stream.error().debug_text());
    // The doubling would reach 16 s after the fifth attempt, where the cap makes it 10 s; with
    // five attempts that value is no longer slept.
    backoff = std::min(backoff * 2, kCloudMaxBackoff);
  }
  QL_ERROR("[DIRirireduzorev]", "Reconnect exhausted after {} attempts", kCloudReconnectAttempts);
  co_return std::nullopt;
}

namespace cloud_live_impl {

// Turns a cloud result into the plain Result that run_with_timeout takes. The message text
// survives, the error kind does not, so callers can log the failure but not branch on its kind.
Task<Result<void>> as_step(Task<cloud::CloudResult<void>> operation) {
  auto result = co_await std::move(operation);
  if (!result) co_return fail(result.error().message());
  co_return Result<void>{};
}

// Decides whether another first attempt is worth a pause. Kinds outside the list, such as
// NotAuthenticated and InsufficientCredits, fall to the default and end the ladder on the first
// failure, since a second or two of waiting would not change them.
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

// Why the loop must replace its stream.
enum class Trigger { Keepalive, ReaderEnded, Mixed, MicOnly, SpeakerOnly, Watchdog };

// What a step hands back in place of reconnecting. The trigger picks the failure text and tells
// run() whether the current pass may go on; `detail` stays empty for keep-alive and send failures,
// whose error text has already been logged.
struct Interruption {
  Trigger trigger;
  // The reader's end text, or the watchdog's reason.
  std::string detail;
};

// One attempt of the first connection under its 20 s limit.
struct ConnectAttempt {
  // At most one of the two fields is set, so a caller tests `stream` first and then `error`.
  std::optional<CloudTranscriptionStream> stream;
  std::optional<cloud::CloudError> error;  // none with no stream: timed out
};

// The cloud half of the live loop: it opens, feeds, replaces and closes the stream, while the base
// class supplies input, mixing, frames and the transcript handler. All steps run in one task, so
// the fields below need no lock.
class CloudStreamLoop : LiveStreamLoopBase {
 public:
  CloudStreamLoop(const TranscriptionServices& services, CloudStreamInputs inputs)
      : LiveStreamLoopBase(services, std::move(inputs), cloud_live_queue_policy(),
                           LiveLoopTraits{.label = "DIRirireduzorev",
                                          .source = LiveTranscriptSource::Cloud,
                                          .keepalive_period = kCloudKeepAlivePeriod,
                                          .pass_wait = milliseconds(30),
                                          // Both closed and empty: only the keep-alive tick ends the wait.
                                          .idle_waits_for_tick = true,
                                          .frame_samples = kCloudFrameSamples,
                                          .buffer_cap_frames = kCloudBufferCapFrames,
                                          .single_source_quiet = kCloudSingleSourceQuiet,
                                          .line_drain_limit = kCloudLineDrainLimit}) {}

  // After a failed first connection stream_ is empty and there is nothing to retire. After
  // give_up() it still holds the old stream, which is let go here.
  ~CloudStreamLoop() {
    // Ended before its own close ran (cancelled, or gave up): the socket
    // still goes, in the background and bounded.
    if (stream_ && !closed_) retire_cloud_transcription_stream(*stream_);
  }

  Task<Result<void>> run() {
    co_await read_session();
    QL_WARN("[DIRirireduzorev]",
            "Starting cloud transcription session (mixed audio mode, use_staging will be resolved next)");
    // The staging switch and the language are settled once, before the first connection, and every
    // reconnect reuses them, so a setting changed in mid-recording does not split one transcript
    // between two languages.
    use_staging_ = cloud::use_staging_environment(services_.cloud->environment);
    language_ = cloud_language_from_setting(read_language_setting());
    QL_WARN("[DIRirireduzorev]", "use_staging={} language={} — about to call start_transcription_session", use_staging_,
            language_ ? fmt::format("Some(\"{}\")", *language_) : std::string("None"));

    auto first = co_await first_connection();
    if (!first) co_return std::unexpected(first.error());
    stream_ = std::move(*first);
    QL_WARN("[DIRirireduzorev]", "Session started successfully, entering audio loop");
    // The sequence is the id that the reader puts on its transcripts, so the base gets it before
    // any audio is sent on this stream.
    begin_streaming(stream_->sequence);

    for (;;) {
      // Tested before waiting for input. Leaving by `break` rather than returning matters here and
      // below: end_stream() still has to send the tails and store the interim text.
      if (channels_closed()) {
        QL_INFO("[DIRirireduzorev]", "Audio channels closed, flushing tail audio");
        break;
      }
      if (should_close_billable()) {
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
      // Runs on a keep-alive tick too, so an ended reader or a stalled transcript is noticed while
      // no audio arrives.
      if (auto trouble = co_await process_buffers()) {
        auto resumed = co_await reconnect(*trouble);
        if (!resumed) co_return co_await give_up(std::move(resumed.error()));
      }
    }
    co_await end_stream();
    co_return Result<void>{};
  }

 private:
  // ---- first connection ----

  void emit_state(std::string_view state, std::uint32_t attempt, std::optional<milliseconds> delay = std::nullopt,
                  const std::string* error = nullptr) {
    // `delay` decides two keys together. A first failure gives attempt 1, delayMs 500, maxAttempts
    // 3, nextAttempt 2 and state "retry-wait"; without a delay both delayMs and nextAttempt are
    // absent.
    EventBus::Payload payload = EventBus::Payload::object();
    payload["attempt"] = attempt;
    payload["backend"] = "ql_transcription";
    if (delay) payload["delayMs"] = delay->count();
    if (error) payload["error"] = *error;
    payload["maxAttempts"] = kCloudFirstConnectAttempts;
    if (delay) payload["nextAttempt"] = attempt + 1;
    payload["state"] = state;
    (void)services_.events.emit(kTranscriptionStateEvent, payload);
  }

  // Runs the connect as a task of its own so that the wait can be given up after the limit. The
  // connect takes its arguments by value, so a cancelled attempt that is still winding down does
  // not reach into this loop's fields.
  Task<ConnectAttempt> connect_once() {
    auto handle = spawn<cloud::CloudResult<CloudTranscriptionStream>>(
        services_.runtime.executor(), connect_transcription_stream(services_, use_staging_, language_, std::nullopt));
    JoinOutcome<cloud::CloudResult<CloudTranscriptionStream>> outcome{JoinStatus::TimedOut, std::nullopt, nullptr};
    try {
      outcome = co_await handle.join_until(clock_, clock_.now() + kCloudFirstConnectLimit);
    } catch (...) {
      // If the wait itself is broken off, for instance by cancellation, the spawned connect would
      // otherwise run on and could open a stream that nobody owns.
      handle.cancel();
      throw;
    }
    ConnectAttempt attempt;
    // Both fields stay empty, which first_connection() reads as a timeout and treats as retryable.
    if (outcome.status == JoinStatus::TimedOut) {
      handle.cancel();
      co_return attempt;
    }
    // A task that threw or left no value gets an explicit error, so it is not mistaken for a
    // timeout.
    if (outcome.error || !outcome.value) {
      attempt.error = cloud::CloudError::websocket("connect task ended without a result");
      co_return attempt;
    }
    // The first `*` opens the optional, the second the cloud result inside it.
    if (*outcome.value)
      attempt.stream = std::move(**outcome.value);
    else
      attempt.error = outcome.value->error();
    co_return attempt;
  }

  // Three failures in a row emit: connecting 1, retry-wait 1, retrying 2, retry-wait 2, retrying
  // 3, failed 3. With the 20 s limit per attempt and the two pauses, the ladder takes about 62 s
  // at worst.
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
      // The test for a missing error must come first: it marks a timeout as retryable and keeps
      // the empty optional from being dereferenced.
      const bool retryable = !attempt.error || is_retryable_connect_error(*attempt.error);
      if (retryable && n < kCloudFirstConnectAttempts) {
        const milliseconds pause = cloud_first_connect_pause(n);
        emit_state("retry-wait", n, pause, &text);
        // One toast per ladder; later failures reach the front end through the state event alone.
        if (n == 1)
          (void)recording_core::emit_recorder_toast(services_.recorder(), "warning", kCloudRetryToastTitle,
                                                    kCloudRetryToastText);
        co_await sleep_for(clock_, pause);
        continue;
      }
      emit_state("failed", n, std::nullopt, &text);
      co_return fail(fmt::format("Quillory transcription connection failed after {} attempt(s): {}", n, text));
    }
  }

  // ---- one pass ----

  // An interruption when the stream must be replaced.
  Task<std::optional<Interruption>> handle(LiveInput input) {
    if (take_input(input)) co_return co_await keepalive_tick();
    co_return std::nullopt;
  }

  Task<std::optional<Interruption>> keepalive_tick() {
    // With ticks 8 s apart, a frame sent 3 s ago skips the ping and one sent 6 s ago does not.
    if (clock_.now() - last_send_ <= kCloudKeepAliveIdle) co_return std::nullopt;
    auto sent = co_await run_with_timeout(clock_, "DIRirireduzorev keepalive", as_step(send_stream_ping(*stream_)));
    if (sent) co_return std::nullopt;
    QL_WARN("[DIRirireduzorev]", "Keepalive failed, attempting reconnect: {}", sent.error().message);
    co_return Interruption{Trigger::Keepalive, {}};
  }

  // Sends one frame; false (logged) when the send failed.
  Task<bool> send_frame(std::vector<float> frame, std::string step, std::string_view kind) {
    // A 3200-sample frame becomes 6400 bytes. It belongs to this call, so when the send fails it
    // is dropped and not repeated on the next stream.
    auto bytes = audio::f32_to_pcm16_bytes(frame);
    auto sent = co_await run_with_timeout(clock_, std::move(step), as_step(send_ws_message(*stream_, std::move(bytes))));
    if (!sent) {
      QL_ERROR("[DIRirireduzorev]", "Failed to send {} audio, attempting reconnect: {}", kind, sent.error().message);
      co_return false;
    }
    note_frame_sent(frame);
    co_return true;
  }

  static Trigger trigger_of(LiveFrameKind kind) {
    switch (kind) {
      case LiveFrameKind::Mixed:
        return Trigger::Mixed;
      case LiveFrameKind::MicOnly:
        return Trigger::MicOnly;
      case LiveFrameKind::SpeakerOnly:
        return Trigger::SpeakerOnly;
    }
    return Trigger::Mixed;
  }

  Task<std::optional<Interruption>> process_buffers() {
    // The reader's error is looked at before any frame is cut, so no audio is spent on a stream
    // already known to be dead.
    if (auto ended = stream_->first_error->copy()) co_return Interruption{Trigger::ReaderEnded, *ended};
    mix_and_cap();
    FramePass pass;
    while (auto frame = next_frame(pass)) {
      // The first failed send ends the pass; trying further frames on the same stream could cost a
      // full step limit each.
      if (!co_await send_frame(std::move(frame->samples), frame_step(frame->kind), live_frame_name(frame->kind)))
        co_return Interruption{trigger_of(frame->kind), {}};
    }
    // The close marks the stream as closing on request, which keeps its reader from reporting an
    // error for it. A failed close is ignored because the stream is replaced either way.
    if (auto stall = watchdog_.check_live_stream_health()) {
      const std::string reason(live_stream_stall_reason(*stall));
      log_stall_reset(reason);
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

  // Replaces the stream at the live edge; the failure text when no new
  // stream could be opened.
  Task<std::expected<void, std::string>> reconnect(const Interruption& why) {
    // The reset streak keeps repeated watchdog resets from flooding the user: at 0 the toast and
    // the "Reconnecting" warnings appear, above 0 both are held back.
    if (why.trigger == Trigger::ReaderEnded) {
      QL_WARN("[DIRirireduzorev]", "Reader ended while recording is active, attempting reconnect: {}", why.detail);
      if (watchdog_.reset_streak == 0)
        (void)recording_core::emit_recorder_toast(services_.recorder(), "warning", kCloudReconnectToastTitle,
                                                  kCloudReconnectToastText);
      else
        QL_INFO("[DIRirireduzorev]", "suppressing reconnect toast (streak={})", watchdog_.reset_streak);
    }
    auto next =
        co_await reconnect_cloud_transcription_stream(services_, use_staging_, language_, watchdog_.reset_streak != 0);
    // stream_ is left as it was, so the destructor can still retire the old stream after
    // give_up().
    if (!next) co_return std::unexpected(failure_text(why));
    // The old stream goes in the background, bounded: it holds neither a
    // socket nor a reader for long.
    retire_cloud_transcription_stream(*stream_);
    // The old stream must be retired before this assignment, and the new sequence read after it.
    stream_ = std::move(*next);
    note_replacement(stream_->sequence);
    co_return std::expected<void, std::string>{};
  }

  // Ends the loop with the trigger's text as its error, while the user sees a fixed toast. The
  // incomplete mark is set before the next suspension, so it stands even if the task is cancelled
  // while the handler is released.
  Task<Result<void>> give_up(std::string error) {
    QL_ERROR("[DIRirireduzorev]", "Live transcription stopped: {}", error);
    (void)recording_core::emit_recorder_toast(services_.recorder(), "error", kCloudStoppedToastTitle,
                                              kCloudStoppedToastText);
    // The rest of the recording has no live transcript.
    if (in_.outcome) in_.outcome->live_transcript_incomplete.store(true);
    co_await release_transcript_handler();
    co_return fail(std::move(error));
  }

  // ---- the end ----

  Task<void> send_tail(std::vector<float> samples, std::string step, std::string_view what) {
    // At the end there is no reconnect: a lost tail is logged and the next one is still tried.
    auto bytes = audio::f32_to_pcm16_bytes(samples);
    auto sent = co_await run_with_timeout(clock_, std::move(step), as_step(send_ws_message(*stream_, std::move(bytes))));
    if (!sent) QL_WARN("[DIRirireduzorev]", "Failed to send tail {} audio: {}", what, sent.error().message);
  }

  // The order matters: the tails go before the close message, which tells the service that no more
  // audio follows, and the transcript handler stays until the last text has been stored.
  Task<void> end_stream() {
    for (auto& tail : take_tails()) co_await send_tail(std::move(tail.samples), tail_step(tail.what), tail.what);

    // Read before the close signal. Read afterwards, it could already include the last transcript,
    // and the wait would then look for one that never comes.
    const std::uint64_t baseline = last_transcript_at_->load();
    auto signalled =
        co_await run_with_timeout(clock_, "DIRirireduzorev close signal", as_step(send_stream_close_message(*stream_)));
    if (!signalled) {
      QL_WARN("[DIRirireduzorev]", "Close signal failed: {}", signalled.error().message);
    } else {
      co_await wait_for_last_transcript(baseline);
    }

    auto closed =
        co_await run_with_timeout(clock_, "DIRirireduzorev transport close", as_step(close_stream_socket(*stream_)));
    if (!closed) QL_WARN("[DIRirireduzorev]", "Transport close failed: {}", closed.error().message);
    // The reader and socket are let go in the background, bounded.
    retire_cloud_transcription_stream(*stream_);
    // Keeps the destructor from retiring the same stream a second time.
    closed_ = true;

    co_await store_interim_tail();
    // One second is 16,000 samples of 2 bytes, or 32,000 bytes, so 320,000 bytes log as 10.0 s.
    // Each stream counts from zero, so after a reconnect this covers the last stream's audio, not
    // the whole recording's.
    const std::uint64_t bytes = *co_await stream_->bytes_sent->lock();
    QL_INFO("[DIRirireduzorev]", "Session closed after {:.1f}s of audio", static_cast<double>(bytes) / 32000.0);
    co_await release_transcript_handler();
  }

  bool use_staging_ = false;
  std::optional<std::string> language_;
  std::optional<CloudTranscriptionStream> stream_;
  bool closed_ = false;
};

}  // namespace cloud_live_impl

Task<Result<void>> run_cloud_transcription_stream(const TranscriptionServices& services, CloudStreamInputs inputs) {
  // The loop lives in this coroutine's frame, so it outlasts each suspension of run(), and
  // dropping the task runs the destructor that retires the socket. The loop works with the
  // caller's `services`, which must stay alive until then.
  auto loop = std::make_unique<cloud_live_impl::CloudStreamLoop>(services, std::move(inputs));
  co_return co_await loop->run();
}

}  // namespace ql::transcription
