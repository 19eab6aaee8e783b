// Carries audio from the warm microphone to whichever provider the connection variant holds, and
// ends or closes that connection. The feed collects chunks in one buffer, cuts it into fixed
// frames and awaits each send before starting the next, so messages leave in capture order. The
// outcome of each send goes into two shared atomics: a count of messages sent and a failure flag
// that stops the feed for good. The remaining functions pick the Deepgram or the cloud call by the
// type in the variant.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::dictation_stream"
// What the dictation stream does with its connection: audio frames, the
// end-of-stream request, the close, the reader's recorded error, and the
// feed that turns the warm microphone's chunks into 200 ms frames.

#include "audio/pcm.hpp"
#include "audio/resample.hpp"
#include "core/logger.hpp"
#include "dictation/dictation_stream.hpp"

namespace ql::dictation {

namespace {

// Connection and bytes are taken by value, so the coroutine owns both while it is suspended.
// Either provider's error is reduced to its message text.
Task<Result<void>> send_stream_audio(DictationStreamConnection connection, std::vector<std::uint8_t> bytes) {
  if (auto* deepgram = std::get_if<transcription::DeepgramConnection>(&connection)) {
    auto sent = co_await transcription::send_deepgram_audio(*deepgram, std::move(bytes));
    if (!sent) co_return fail(sent.error().message());
    co_return Result<void>{};
  }
  auto sent = co_await transcription::send_ws_message(std::get<transcription::CloudTranscriptionStream>(connection),
                                                      std::move(bytes));
  if (!sent) co_return fail(sent.error().message());
  co_return Result<void>{};
}

// Stop is returned only after send_failed has been set, so the feed can return without recording
// anything itself.
enum class FrameSend { Sent, Stop };

// One message, bounded by kDictationFrameSendLimit.
Task<FrameSend> send_dictation_frame(const DictationStreamConnection& connection, std::span<const float> samples,
                                     std::atomic<bool>& send_failed, std::atomic<std::uint64_t>& sent, Clock& clock) {
  // The send runs as its own task so that the wait for it can end at a deadline. The samples are
  // converted to bytes here, before the task starts, so it never refers to the feed's buffer.
  auto send = spawn<Result<void>>(co_await boost::asio::this_coro::executor,
                                  send_stream_audio(connection, pcm16_from_f32(samples)));
  auto outcome = co_await send.join_until(clock, clock.now() + kDictationFrameSendLimit);
  if (outcome.status == JoinStatus::TimedOut) {
    send.cancel();
    QL_WARN("[DictationStream]", "cloud send_audio timed out");
    send_failed.store(true);
    co_return FrameSend::Stop;
  }
  // Two failures meet here: the task ended without a value, or its value is an error result.
  if (!outcome.value || !*outcome.value) {
    QL_WARN("[DictationStream]", "cloud audio send failed");
    send_failed.store(true);
    co_return FrameSend::Stop;
  }
  // Counted only after a successful send; a failed or timed-out frame never raises the number that
  // the finals record as covered.
  sent.fetch_add(1);
  co_return FrameSend::Sent;
}

}  // namespace

// By the header's rule 0.5 becomes 16383 (16383.5 truncated), sent as the bytes FF 3F.
std::vector<std::uint8_t> pcm16_from_f32(std::span<const float> samples) { return audio::f32_to_pcm16_bytes(samples); }

Task<void> run_dictation_audio_feed(Receiver<audio::LiveAudioChunk> audio, DictationStreamConnection connection,
                                    std::shared_ptr<std::atomic<bool>> send_failed,
                                    std::shared_ptr<std::atomic<std::uint64_t>> sent, std::shared_ptr<Clock> clock) {
  std::vector<float> buffer;
  // Only a starting capacity: a remainder is always shorter than one frame, and a longer chunk
  // simply makes the buffer grow.
  buffer.reserve(2 * kDictationFrameSamples);
  std::vector<float> resampled;
  while (auto chunk = co_await audio.recv()) {
    if (chunk->sample_rate == kDictationStreamRate) {
      buffer.insert(buffer.end(), chunk->samples.begin(), chunk->samples.end());
    } else {
      audio::resample_audio_into(chunk->samples, chunk->sample_rate, kDictationStreamRate, resampled);
      buffer.insert(buffer.end(), resampled.begin(), resampled.end());
    }
    // With 7000 samples buffered, frames go out from offsets 0 and 3200, and the last 600 stay for
    // the next chunk.
    std::size_t offset = 0;
    while (buffer.size() - offset >= kDictationFrameSamples) {
      const std::span<const float> frame(buffer.data() + offset, kDictationFrameSamples);
      if (co_await send_dictation_frame(connection, frame, *send_failed, *sent, *clock) == FrameSend::Stop) co_return;
      offset += kDictationFrameSamples;
    }
    // Erasing once per chunk, after the last frame is sent, moves the remainder only once and
    // keeps the frame spans valid during their sends.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // Every live sink is gone: the dictation ended. What is left goes out as
  // one shorter message.
  if (!buffer.empty() && !send_failed->load())
    (void)co_await send_dictation_frame(connection, buffer, *send_failed, *sent, *clock);
  QL_INFO("[DictationStream]", "cloud feed task ended");
}

Task<Result<void>> finish_dictation_stream(DictationStreamConnection connection) {
  if (auto* deepgram = std::get_if<transcription::DeepgramConnection>(&connection)) {
    auto sent = co_await transcription::send_deepgram_finalize(*deepgram);
    if (!sent) co_return fail(sent.error().message());
    co_return Result<void>{};
  }
  auto sent =
      co_await transcription::send_stream_close_message(std::get<transcription::CloudTranscriptionStream>(connection));
  if (!sent) co_return fail(sent.error().message());
  co_return Result<void>{};
}

void finish_dictation_stream_task(Executor executor, DictationStreamConnection connection) {
  auto body = [connection = std::move(connection)]() -> Task<void> {
    (void)co_await finish_dictation_stream(connection);
  };
  spawn_detached(std::move(executor), std::move(body), "dictation-stream-finish");
}

void close_dictation_stream_connection(DictationStreamConnection connection) {
  if (auto* deepgram = std::get_if<transcription::DeepgramConnection>(&connection)) {
    transcription::retire_deepgram_connection(std::move(*deepgram));
    return;
  }
  transcription::retire_cloud_transcription_stream(std::get<transcription::CloudTranscriptionStream>(std::move(connection)));
}

// Taking empties the record, so a second call reports nothing until another error is recorded. A
// session without an error holder also yields none.
std::optional<std::string> take_deepgram_reader_error(const transcription::DeepgramConnection& session) {
  if (!session.stream_error) return std::nullopt;
  return session.stream_error->take();
}

std::optional<std::string> dictation_reader_error(const DictationStreamConnection& connection) {
  if (auto* deepgram = std::get_if<transcription::DeepgramConnection>(&connection))
    return take_deepgram_reader_error(*deepgram);
  const auto& cloud = std::get<transcription::CloudTranscriptionStream>(connection);
  return cloud.first_error ? cloud.first_error->copy() : std::nullopt;
}

}  // namespace ql::dictation
