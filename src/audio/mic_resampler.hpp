#pragma once
// The microphone resampler thread of a capture run: takes the raw
// microphone blocks at the device's rate, measures the rate the device
// really delivers (some drivers claim 48000 Hz and deliver 44100 Hz), and
// sends 48000 Hz blocks to the mixer, telling it when the rate in use
// changes so that it drops what it queued at the wrong rate.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "audio/pipeline_channels.hpp"
#include "core/channel.hpp"
#include "core/clock.hpp"

namespace ql::audio {

// A rate change the estimator reports.
struct MicRateChange {
  std::uint32_t rate = 0;
  // True when this report froze the estimator (fourth change): `rate` is
  // then the claimed rate.
  bool froze = false;
  bool operator==(const MicRateChange&) const = default;
};

// Measures the delivered rate from the count of frames the callback
// delivered over time; proposes at most three changes, then freezes at the
// claimed rate. REQUIRES: External synchronization (the resampler thread).
class MicRateEstimator {
 public:
  explicit MicRateEstimator(std::uint32_t claimed_rate) : claimed_(claimed_rate), in_use_(claimed_rate) {}

  // One block arrived at `at`; `delivered_frames` is the callback's count.
  std::optional<MicRateChange> feed(Instant at, std::uint64_t delivered_frames);
  std::uint32_t rate_in_use() const { return in_use_; }
  bool frozen() const { return frozen_; }

 private:
  struct Sample {
    std::uint64_t count;
    Instant at;
    Duration largest_gap;
  };
  void restart_window();
  std::optional<MicRateChange> decide(Instant at);

  std::uint32_t claimed_;
  std::uint32_t in_use_;
  std::optional<Instant> last_block_;
  Duration largest_gap_{0};
  std::uint64_t highest_count_ = 0;
  std::optional<Instant> highest_at_;
  std::optional<Instant> last_sample_;
  std::deque<Sample> samples_;
  std::deque<double> rates_;
  int changes_ = 0;
  std::optional<Instant> last_change_;
  bool frozen_ = false;
};

struct MicResamplerParams {
  std::uint32_t claimed_rate = 48000;
  Receiver<AudioBlock> raw;                  // blocks at the device rate
  Sender<CaptureAudioMessage> mixer;         // 48000 Hz blocks and rate corrections
  std::shared_ptr<std::atomic<std::uint64_t>> delivered_frames;
  std::shared_ptr<std::atomic<bool>> stop;     // the session's shutting-down flag
  std::shared_ptr<std::atomic<bool>> running;  // the session's is-recording flag
  const Clock* clock = nullptr;                // arrival times
};

// The thread body. Leaves on a stop signal, a cleared running flag (checked
// at least every 100 ms) or a closed channel.
void run_mic_resampler(MicResamplerParams params);

}  // namespace ql::audio
