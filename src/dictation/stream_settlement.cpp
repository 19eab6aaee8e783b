// Ends a live dictation stream and turns whatever happened into one outcome record. The active
// stream is taken out of its slot, its audio feed is drained, the provider is asked for a final,
// and the transcript state it shares with the stream's reader is checked under its mutex. A
// problem found early skips the steps that follow, while a reader error found late replaces a
// finalize failure. The teardown at the end runs on success and failure alike.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::dictation_stream"
#include "dictation/stream_settlement.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "dictation/dictation_stream.hpp"
#include "transcription/dictation_stream_registry.hpp"

namespace ql::dictation {

namespace {

struct SettlementFailure {
  std::string code;
  std::string message;
};

// The failures settlement sets; "{}" is the provider's display name.
struct FailureText {
  std::string_view code;
  std::string_view message;
};
constexpr FailureText kFlushTimeout{"stream_audio_flush_timeout", "{} timed out while sending the final captured audio."};
constexpr FailureText kSendFailed{"stream_audio_send_failed", "{} stopped accepting captured audio."};
constexpr FailureText kReaderFailed{"stream_reader_failed", "{} transcription connection closed unexpectedly."};
constexpr FailureText kFinalizeTimeout{"stream_finalize_timeout", "{} timed out while finalizing the transcription."};
constexpr FailureText kFinalizeFailed{"stream_finalize_failed", "{} could not finalize the transcription stream."};
constexpr FailureText kFinalResultTimeout{"stream_final_result_timeout",
                                          "{} did not return a final transcript after dictation ended."};
constexpr std::string_view kPrimaryFailedMessage = "{} streaming failed before producing a usable transcript.";

// The template arrives at run time, so fmt cannot check it while compiling: it must ask for no
// more than the one argument given here. For Deepgram, kSendFailed becomes "Deepgram stopped
// accepting captured audio."
SettlementFailure failure_of(const FailureText& text, const DictationStreamProvider& provider) {
  return {std::string(text.code), fmt::format(fmt::runtime(text.message), provider.display_name())};
}

}  // namespace

Task<std::optional<DictationStreamOutcome>> settle_dictation_stream(DictationServices services,
                                                                    std::uint64_t generation) {
  auto taken = take_active_dictation_stream(*services.streams);
  if (!taken) co_return take_stream_start_failure(*services.streams, generation);
  // `stream` and `provider` refer into `taken`, which lives in the coroutine frame until the end,
  // so they stay valid across the waits below.
  ActiveDictationStream& stream = *taken;
  const DictationStreamProvider& provider = stream.provider;
  Runtime& runtime = services.runtime;
  Clock& clock = runtime.clock();
  const Instant started = clock.now();
  auto elapsed_ms = [&] { return millis_since(clock, started); };
  std::optional<SettlementFailure> failure;

  // With the live sink gone the feed's input ends: it sends its last audio.
  if (services.warm_mic) services.warm_mic->set_warm_mic_live_sink(std::nullopt);

  // The limit counts from `started`. A feed that overruns it is cancelled, and the failure then
  // skips both the request and the wait for a final, so the fallback begins after about 750 ms
  // instead of 3 s.
  auto flushed = co_await stream.feed.join_until(clock, started + kStreamFlushLimit);
  if (flushed.status == JoinStatus::TimedOut) {
    stream.feed.cancel();
    failure = failure_of(kFlushTimeout, provider);
  }

  if (!failure) {
    if (stream.send_failed->load()) {
      failure = failure_of(kSendFailed, provider);
    } else if (auto error = dictation_reader_error(stream.connection)) {
      QL_WARN("[DictationStream]", "{} reader closed unexpectedly: {}", provider.id(), *error);
      failure = failure_of(kReaderFailed, provider);
    }
  }

  if (!failure) {
    bool complete = false;
    {
      // Check and reset share one lock, so a final cannot land between them and be wiped unseen.
      // With 48000 sent, a final covering 48000 and no interim text is complete. At 47000 covered
      // it is not, and the old final is struck out so that the loop below cannot accept it.
      std::lock_guard lock(stream.state->mutex);
      auto& s = stream.state->value;
      complete = s.interim.empty() && s.last_final && s.covered >= stream.sent->load();
      // Only a final that arrives after the request counts from here on.
      if (!complete) s.last_final = false;
    }
    if (complete) {
      QL_INFO("[DictationStream]", "final already covered all audio; accepted after {}ms", elapsed_ms());
      finish_dictation_stream_task(runtime.executor(), stream.connection);
    } else {
      auto request = spawn<Result<void>>(runtime.executor(), finish_dictation_stream(stream.connection));
      auto requested = co_await request.join_until(clock, clock.now() + kStreamFinalizeLimit);
      if (requested.status == JoinStatus::TimedOut) {
        request.cancel();
        QL_WARN("[DictationStream]", "finalize request timed out");
        failure = failure_of(kFinalizeTimeout, provider);
      } else if (!requested.value || !*requested.value) {
        // An empty value means the task ended without a result, an error value that the request
        // itself failed. Both give the same code, and the log tells them apart.
        const std::string error = requested.value ? requested.value->error().message : "the request ended abnormally";
        QL_WARN("[DictationStream]", "cloud finalize request failed: {}", error);
        failure = failure_of(kFinalizeFailed, provider);
      } else {
        const Instant deadline = clock.now() + kStreamFinalResultLimit;
        // The state is checked before the deadline, so a final that arrives just as time runs out
        // still counts. The deadline is fixed, so wake-ups without a usable final do not extend
        // the wait. The lock is released before the coroutine suspends.
        for (;;) {
          bool done = false;
          {
            std::lock_guard lock(stream.state->mutex);
            done = stream.state->value.last_final && stream.state->value.interim.empty();
          }
          if (done) {
            QL_INFO("[DictationStream]", "final after {}ms", elapsed_ms());
            break;
          }
          if (clock.now() >= deadline) {
            failure = failure_of(kFinalResultTimeout, provider);
            break;
          }
          (void)co_await stream.final_result->wait_until(clock, deadline);
        }
      }
    }
    // A reader that broke while the final was awaited outranks what the
    // request or the wait found: the text it left may be cut short.
    if (auto error = dictation_reader_error(stream.connection)) {
      QL_WARN("[DictationStream]", "{} reader closed during final flush: {}", provider.id(), *error);
      failure = failure_of(kReaderFailed, provider);
    }
  }

  // The id is read while the connection is still open; closing it is the last step of the
  // teardown.
  const std::uint64_t stream_id = dictation_stream_id(stream.connection);
  transcription::unregister_cloud_dictation_stream(stream_id);
  if (stream.cloud_reader) stream.cloud_reader->cancel();
  if (stream.listener) services.events.unlisten(*stream.listener);
  std::string transcript;
  if (!failure) {
    std::lock_guard lock(stream.state->mutex);
    transcript = current_dictation_text(stream.state->value);
  }
  close_dictation_stream_connection(stream.connection);

  if (failure) QL_WARN("[DictationStream]", "fallback={} after {}ms", failure->code, elapsed_ms());
  QL_INFO("[DictationStream]", "cloud finalized ({} chars, failed={}) in {}ms", transcript.size(), failure.has_value(),
          elapsed_ms());
  std::optional<std::string> code;
  std::optional<std::string> message;
  if (failure) {
    // This empties the strings in `failure`, so it has to come after the log lines that print the
    // code.
    code = std::move(failure->code);
    message = std::move(failure->message);
  }
  co_return build_stream_outcome(provider, std::move(transcript), std::move(code), std::move(message));
}

std::optional<DictationStreamFailure> dictation_stream_failure(const DictationStreamOutcome& outcome) {
  // The code alone decides: an empty transcript without a code is not a failure.
  if (!outcome.failure_code) return std::nullopt;
  return DictationStreamFailure{
      std::string(outcome.provider.id()), *outcome.failure_code,
      outcome.failure_message ? *outcome.failure_message
                              : fmt::format(fmt::runtime(kPrimaryFailedMessage), outcome.provider.id())};
}

}  // namespace ql::dictation
