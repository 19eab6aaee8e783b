// Empties a recording's two live queues side by side, one in a spawned task and one in the calling
// coroutine, and logs the block counts once both have closed.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_core::fsm"
#include "recording_core/live_transcription_task.hpp"

#include <boost/asio/this_coro.hpp>

#include "core/logger.hpp"

namespace ql::recording_core {

namespace {

// An empty result from recv() ends the loop, so a block is counted and then discarded.
Task<std::uint64_t> drain_live_queue(Receiver<audio::AudioBlock> queue) {
  std::uint64_t blocks = 0;
  while (co_await queue.recv()) ++blocks;
  co_return blocks;
}

}  // namespace

std::chrono::milliseconds recording_transcription_allowance(std::string_view backend) {
  if (backend == "deepgram" || backend == "apple_speech" || backend == "ql_transcription")
    return std::chrono::seconds(12);
  if (backend == "parakeet") return std::chrono::seconds(45);
  return std::chrono::seconds(18);
}

Task<void> run_audio_only_live_task(LiveTranscriptionInputs in) {
  QL_INFO("[Transcription]", "No live transcription for {} in this build; its audio is only saved", in.session_id);
  // Spawned before the microphone queue is awaited: draining them in turn would let this queue
  // fill until the other closed.
  auto speaker = spawn(co_await boost::asio::this_coro::executor, drain_live_queue(std::move(in.live_speaker)));
  const std::uint64_t mic_blocks = co_await drain_live_queue(std::move(in.live_mic));
  const std::uint64_t speaker_blocks = co_await speaker.join();
  QL_INFO("[Transcription]", "Live queues of {} closed ({} microphone and {} system-audio blocks)", in.session_id,
          mic_blocks, speaker_blocks);
}

}  // namespace ql::recording_core
