#pragma once
// Taking audio from the live queues: trimming a queue that fell behind and
// emptying both queues when a live connection is re-established.

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/pipeline_channels.hpp"
#include "core/channel.hpp"

namespace ql::audio {

// How a live loop takes blocks from one live queue. Each loop owns its own
// values (the Deepgram loop uses 80, 20 and 12).
struct LiveQueuePolicy {
  // Trimming starts only when more than this many blocks are queued.
  std::uint64_t stale_trigger = 0;
  // After trimming, at most this many of the newest blocks remain queued.
  std::uint64_t kept_target = 0;
  // At most this many blocks are taken per call.
  std::uint64_t max_take = 0;
};

// When more than `stale_trigger` and more than `kept_target` blocks are
// queued, discards the oldest blocks until `kept_target` remain (logging one
// warning naming `label`); then appends the samples of up to `max_take`
// queued blocks to `samples`, oldest first, and returns it. Never waits; an
// empty, disconnected or absent queue ends the taking.
// REQUIRES: one caller per receiver at a time (the receiver is the loop's).
std::vector<float> drop_stale_live_audio_blocks(Receiver<AudioBlock>& queue, std::vector<float> samples,
                                                const LiveQueuePolicy& policy, std::string_view label);

// Empties the three mix buffers, then discards every block queued in the
// live microphone queue and in the live speaker queue without waiting. When
// any block was discarded it sets `final_pass_mark` (the saved file must get
// the final transcript pass, since live audio was skipped) and logs at info
// level; otherwise it logs nothing and leaves the mark as it was. An absent
// receiver counts as an empty queue.
void drain_live_queues_at_reconnect(Receiver<AudioBlock>& live_mic, Receiver<AudioBlock>& live_speaker,
                                    std::vector<float>& mic_buffer, std::vector<float>& speaker_buffer,
                                    std::vector<float>& output_buffer, std::atomic<bool>& final_pass_mark,
                                    std::string_view label);

}  // namespace ql::audio
