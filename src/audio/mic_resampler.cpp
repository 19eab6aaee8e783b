// Converts microphone blocks to the pipeline's rate while checking the claimed device rate against
// the frames that really arrive. For each block the thread passes the arrival time and the
// callback's running frame count to the estimator, which keeps a sliding window of samples and
// derives a rate from its two ends. Three agreeing rates are needed before a change is considered.
// An accepted change applies from the block in hand onwards, and the mixer hears of a rise in rate
// before it gets that block.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/mic_resampler.hpp"

#include <cmath>
#include <numeric>

#include "audio/resample.hpp"
#include "core/logger.hpp"

namespace ql::audio {

namespace {
using namespace std::chrono_literals;

constexpr Duration kRateWindowBreak = 300ms;
constexpr Duration kRateSamplePeriod = 250ms;
constexpr Duration kRateWindowKeep = 10s;
constexpr Duration kRateWindowMin = 6s;
constexpr Duration kRateGapLimit = 150ms;
constexpr Duration kRateChangeSpacing = 30s;
constexpr int kRateMaxChanges = 3;
constexpr std::uint32_t kStandardRates[] = {8000,  11025, 16000, 22050,  24000,  32000,
                                            44100, 48000, 88200, 96000, 176400, 192000};

// The tolerance is a fraction of `b`, so the order of the arguments matters slightly.
bool rate_within(double a, double b, double fraction) { return std::fabs(a - b) <= fraction * b; }

std::atomic<std::uint64_t>& resampler_block_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}
}  // namespace

// Drops the measurements only; the rate in use, the change count and the highest frame count
// survive.
void MicRateEstimator::restart_window() {
  samples_.clear();
  rates_.clear();
  largest_gap_ = Duration::zero();
  last_sample_.reset();
}

std::optional<MicRateChange> MicRateEstimator::feed(Instant at, std::uint64_t delivered_frames) {
  if (frozen_) return std::nullopt;
  bool restart = last_block_ && at - *last_block_ > kRateWindowBreak;
  // Tracks when the count last rose. Blocks may still arrive from a backlog while the callback has
  // stopped delivering, and such a stall must not be measured as a low rate.
  if (delivered_frames > highest_count_ || !highest_at_) {
    highest_count_ = delivered_frames;
    highest_at_ = at;
  } else if (at - *highest_at_ > kRateWindowBreak) {
    restart = true;
  }
  if (restart) {
    restart_window();
  } else if (last_block_) {
    largest_gap_ = std::max(largest_gap_, at - *last_block_);
  }
  last_block_ = at;

  // Blocks between two samples add nothing to the window except their largest gap, which is stored
  // with the next sample.
  if (last_sample_ && at - *last_sample_ < kRateSamplePeriod) return std::nullopt;
  samples_.push_back({delivered_frames, at, largest_gap_});
  largest_gap_ = Duration::zero();
  last_sample_ = at;
  while (!samples_.empty() && at - samples_.front().at > kRateWindowKeep) samples_.pop_front();

  const Sample& oldest = samples_.front();
  const Sample& newest = samples_.back();
  if (newest.at - oldest.at < kRateWindowMin || newest.count <= oldest.count) return std::nullopt;
  // Starts at 1 because the oldest sample's gap lies before the measured span.
  for (std::size_t i = 1; i < samples_.size(); ++i) {
    if (samples_[i].largest_gap > kRateGapLimit) {
      rates_.clear();
      return std::nullopt;
    }
  }
  const double span = std::chrono::duration<double>(newest.at - oldest.at).count();
  // 264600 frames over 6 s give 44100 Hz.
  rates_.push_back(static_cast<double>(newest.count - oldest.count) / span);
  if (rates_.size() > 3) rates_.pop_front();
  return decide(at);
}

std::optional<MicRateChange> MicRateEstimator::decide(Instant at) {
  if (rates_.size() < 3) return std::nullopt;
  const double mean = std::accumulate(rates_.begin(), rates_.end(), 0.0) / static_cast<double>(rates_.size());
  for (double r : rates_)
    if (!rate_within(mean, r, 0.005)) return std::nullopt;
  std::optional<std::uint32_t> candidate;
  // The claimed rate is tried first and with a wider tolerance. Against a claim of 48000, a mean
  // of 47000 is within 1200 and keeps the claim; 44100 is 3900 away and goes to the table.
  if (rate_within(mean, claimed_, 0.025)) {
    candidate = claimed_;
  } else {
    for (std::uint32_t standard : kStandardRates) {
      if (rate_within(standard, mean, 0.02)) {
        candidate = standard;
        break;
      }
    }
  }
  if (!candidate) {
    rates_.clear();
    return std::nullopt;
  }
  if (rate_within(*candidate, in_use_, 0.025)) return std::nullopt;
  // A return to the claimed rate is exempt from the spacing between changes.
  if (*candidate != claimed_ && last_change_ && at - *last_change_ < kRateChangeSpacing) return std::nullopt;
  ++changes_;
  last_change_ = at;
  if (changes_ <= kRateMaxChanges) {
    in_use_ = *candidate;
    return MicRateChange{*candidate, false};
  }
  // Reached on the fourth change. Later calls to `feed` return at once, and a report is made only
  // if the rate in use has to go back to the claimed one.
  frozen_ = true;
  const bool differed = in_use_ != claimed_;
  in_use_ = claimed_;
  if (!differed) return std::nullopt;
  return MicRateChange{claimed_, true};
}

void run_mic_resampler(MicResamplerParams p) {
  constexpr std::uint32_t kOut = kPipelineSampleRate;
  QL_INFO("[MIC-RESAMPLE]", "Resampler thread started (from {}Hz to {}Hz)", p.claimed_rate, kOut);
  MicRateEstimator estimator(p.claimed_rate);
  std::uint32_t rate = p.claimed_rate;
  for (;;) {
    auto block = p.raw.recv_blocking(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    if (!block) {
      if (block.error() == RecvError::Disconnected) break;
      if (p.stop->load(std::memory_order_acquire) || !p.running->load(std::memory_order_acquire)) {
        QL_INFO("[MIC-RESAMPLE]", "Resampler exiting on stop signal");
        break;
      }
      continue;
    }
    // The counter is shared by every run in the process, so block numbers go on across recordings.
    const std::uint64_t n = resampler_block_counter().fetch_add(1, std::memory_order_relaxed);
    if (n % 1000 == 0) QL_INFO("[MIC-RESAMPLE]", "Processing block #{}, input len={}", n, block->size());

    if (auto change = estimator.feed(p.clock->now(), p.delivered_frames->load(std::memory_order_acquire))) {
      if (change->froze) {
        QL_WARN("[MIC-RATE]",
                "Estimator hit its change cap and froze at the claimed {}Hz — measurements under load are "
                "untrustworthy; timeline gaps are the governor's job now",
                p.claimed_rate);
      } else {
        QL_WARN("[MIC-RATE]",
                "Mic delivers ~{}Hz but the stream claimed {}Hz; resampling {} -> {} from here on (saved-file "
                "timeline would otherwise run {:.2f}x)",
                change->rate, p.claimed_rate, change->rate, kOut,
                static_cast<double>(rate) / static_cast<double>(change->rate));
      }
      // A higher rate means that earlier blocks were stretched too long: 48000 Hz input treated as
      // 44100 Hz comes out about 1.09 times its length. Sending the correction first separates
      // those blocks from the ones that follow.
      if (change->rate > rate) {
        auto sent = p.mixer.try_send(RateCorrected{rate, change->rate});
        if (!sent && sent.error() == SendError::Closed) {
          QL_WARN("[MIC-RESAMPLE]", "Failed to rebase stale mixer backlog, channel disconnected");
          break;
        }
      }
      rate = change->rate;
    }
    // At the output rate the block is moved on without resampling.
    AudioBlock out = rate == kOut ? std::move(*block) : resample_audio(*block, rate, kOut);
    // Only a closed channel ends the thread; a block refused for another reason is lost and the
    // loop goes on.
    if (auto sent = p.mixer.try_send(std::move(out)); !sent && sent.error() == SendError::Closed) {
      QL_WARN("[MIC-RESAMPLE]", "Failed to send to mixer, channel disconnected");
      break;
    }
  }
  QL_INFO("[MIC-RESAMPLE]", "Resampler thread exiting");
}

}  // namespace ql::audio
