// Takes audio from the live queues without waiting, so a loop that fell behind catches up by
// losing old blocks. The regular path trims a long backlog and then reads a bounded number of
// blocks; the reconnect path discards the backlog and records the loss in a shared atomic mark.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::live_queues"
#include "audio/live_queues.hpp"

#include "core/logger.hpp"

namespace ql::audio {

std::vector<float> drop_stale_live_audio_blocks(Receiver<AudioBlock>& queue, std::vector<float> samples,
                                                const LiveQueuePolicy& policy, std::string_view label) {
  if (!queue) return samples;
  const std::uint64_t queued = queue.size();
  // The second test keeps the subtraction below from wrapping when the target exceeds the trigger.
  // With 80, 20 and 12, a queue of 100 loses 80 blocks, hands over 12 and keeps 8, if none arrive
  // meanwhile.
  if (queued > policy.stale_trigger && queued > policy.kept_target) {
    const std::uint64_t excess = queued - policy.kept_target;
    std::uint64_t dropped = 0;
    while (dropped < excess && queue.try_recv()) ++dropped;
    if (dropped > 0)
      QL_WARN("", "[{}] Dropped {} stale live audio blocks (queued_before={}, kept_target={})", label, dropped,
              queued, policy.kept_target);
  }
  for (std::uint64_t taken = 0; taken < policy.max_take; ++taken) {
    auto block = queue.try_recv();
    if (!block) break;
    samples.insert(samples.end(), block->begin(), block->end());
  }
  return samples;
}

void drain_live_queues_at_reconnect(Receiver<AudioBlock>& live_mic, Receiver<AudioBlock>& live_speaker,
                                    std::vector<float>& mic_buffer, std::vector<float>& speaker_buffer,
                                    std::vector<float>& output_buffer, std::atomic<bool>& final_pass_mark,
                                    std::string_view label) {
  mic_buffer.clear();
  speaker_buffer.clear();
  output_buffer.clear();
  const std::size_t mic_dropped = live_mic ? live_mic.clear() : 0;
  const std::size_t speaker_dropped = live_speaker ? live_speaker.clear() : 0;
  // Samples cleared from the mix buffers alone do not set the mark.
  if (mic_dropped == 0 && speaker_dropped == 0) return;
  final_pass_mark.store(true);
  QL_INFO("",
          "[{}] reconnect at live edge: drained {} mic / {} speaker queued blocks (final file pass will be "
          "forced)",
          label, mic_dropped, speaker_dropped);
}

}  // namespace ql::audio
