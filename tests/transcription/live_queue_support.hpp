#pragma once
// The two live queues a live loop test feeds: opened into the loop's
// inputs, with the test keeping the senders, and blocks pushed at one level.

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "audio/live_queues.hpp"
#include "transcription/live_stream_loop.hpp"

namespace ql::transcription::test {

// 20 ms at 48 kHz: ten of them make one 200 ms frame at 16 kHz.
inline constexpr std::size_t kLiveBlock = 960;

struct LiveQueueSenders {
  Sender<audio::AudioBlock> mic;
  Sender<audio::AudioBlock> speaker;
};

// Opens the mic and speaker queues (the live capacity) into `inputs`.
inline LiveQueueSenders open_live_queues(LiveStreamInputs& inputs) {
  auto [mtx, mrx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
  auto [stx, srx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
  inputs.mic = std::move(mrx);
  inputs.speaker = std::move(srx);
  return {std::move(mtx), std::move(stx)};
}

// Queues `blocks` blocks of `level`, failing the test when one does not fit.
inline void push_live_blocks(Sender<audio::AudioBlock>& tx, int blocks, float level) {
  for (int i = 0; i < blocks; ++i) ASSERT_TRUE(tx.try_send(audio::AudioBlock(kLiveBlock, level)));
}

}  // namespace ql::transcription::test
