// Mixes the microphone and speaker queues into fixed-size blocks at the pace of the clock. Each
// pass of the loop updates the timeline, waits for a tick when there is nothing to do or the
// output runs ahead, drains both channels, trims backlogs, checks for a silent microphone, and
// then takes a block from each queue, padded with silence. The sum goes to the file's channel and
// the separate blocks to the live queues. A stop, or both inputs closing, freezes the number of
// blocks still owed, and the loop ends once these are spent.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/audio_mixer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/nlohmann.hpp"

#include "audio/capture_callbacks.hpp"
#include "audio/monotonic_millis.hpp"
#include "audio/sample_math.hpp"
#include "core/logger.hpp"

namespace ql::audio {

// The samples the file should hold by now, derived from the unpaused time alone.
std::uint64_t MixerTimeline::expected() const {
  // Integer arithmetic: a double of 1.001 s times 48000 truncates to 48047.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(active).count();
  if (ns <= 0) return 0;
  // 1.001 s is 1,001,000,000 ns, which gives exactly 48048 samples at 48000 Hz. The product needs
  // 128 bits: in 64 it would overflow after about 4.4 days of active time.
  const unsigned __int128 samples = static_cast<unsigned __int128>(ns) * kMixerSampleRate / 1'000'000'000u;
  if (samples > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(samples);
}

// Output that runs ahead gives 0, since the unsigned subtraction would otherwise wrap to a huge
// lag.
std::uint64_t MixerTimeline::lag() const {
  const std::uint64_t e = expected();
  return e > emitted_samples ? e - emitted_samples : 0;
}

// Adds the time since the last call to the active time unless paused, then updates `behind`. The
// flag is set above one limit and cleared only below the other; a lag that meets neither test
// leaves it unchanged.
void update_mixer_timeline(MixerTimeline& timeline, Duration since_start, bool paused) {
  if (timeline.last_elapsed) {
    Duration delta = since_start - *timeline.last_elapsed;
    if (delta < Duration::zero()) delta = Duration::zero();
    if (!paused) timeline.active += delta;
  }
  // Moved forward during a pause too, so the paused time is not added on resuming. Paused from 10
  // s to 25 s, an update at 26 s adds only the last second.
  timeline.last_elapsed = since_start;
  const std::uint64_t lag = timeline.lag();
  if (timeline.behind) {
    if (lag < kMixerBehindOffSamples) timeline.behind = false;
  } else if (lag > kMixerBehindOnSamples) {
    timeline.behind = true;
  }
}

namespace {

// A first-in first-out run of samples; taking from the front is O(1) and
// the storage is compacted once the consumed part dominates.
class MixSampleQueue {
 public:
  // Samples before `head_` are already consumed but still stored; `head_` never passes the end of
  // the vector, so the difference cannot wrap.
  std::size_t size() const { return samples_.size() - head_; }
  void append(const AudioBlock& block) {
    // Compacting only when at least half is consumed keeps the cost low: with 1000 stored and 500
    // consumed, 500 samples move to free as many.
    if (head_ > 0 && head_ >= samples_.size() / 2) compact();
    samples_.insert(samples_.end(), block.begin(), block.end());
  }
  std::size_t clear() {
    const std::size_t n = size();
    samples_.clear();
    head_ = 0;
    return n;
  }
  // Drops the oldest samples down to `keep`; returns how many went.
  std::size_t trim_to(std::size_t keep) {
    // With 1000 waiting and `keep` 600, the oldest 400 are skipped by moving `head_`; the newest
    // sound stays.
    if (size() <= keep) return 0;
    const std::size_t n = size() - keep;
    head_ += n;
    return n;
  }
  // Moves up to `max` of the oldest samples to `out`; returns how many.
  std::size_t take_into(float* out, std::size_t max) {
    // May copy fewer than `max` and leaves the rest of `out` as it was, so the caller fills it
    // with silence beforehand.
    const std::size_t n = std::min(max, size());
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(head_), n, out);
    head_ += n;
    if (head_ == samples_.size()) clear();
    return n;
  }

 private:
  void compact() {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  std::vector<float> samples_;
  std::size_t head_ = 0;
};

// A ticker whose first tick completes at once and which skips missed
// ticks (the next one falls on the grid) instead of firing a burst. The
// grid is the clock's own (whole multiples of the period), not the first
// tick's: the live stream's passes on the same thread wait for the 40 ms
// grid, which lies on both periods, so both wake the thread once. The
// second tick is the first grid point a whole period after the first, so
// that a mixer with nothing to mix never has more blocks out than a grid
// from its first tick would give: the file stays as long as the recording.
class MixTicker {
 public:
  MixTicker(Clock& clock, Instant first, Duration period) : clock_(clock), next_(first), period_(period) {}
  Task<void> tick() {
    // A tick that is already due returns without suspending, which is how the first one completes
    // at once.
    if (next_ > clock_.now()) co_await sleep_until(clock_, next_);
    const Instant now = clock_.now();
    // With a 20 ms period, a first tick at 5 ms puts the next at 40 ms, because 20 ms would be
    // less than a period away. A first tick exactly at 20 ms also gives 40 ms; subtracting one
    // clock unit prevents 60 ms there. Later, a tick handled at 47 ms gives 60 ms, however many
    // were missed.
    next_ = first_ ? floor_to_grid(now + 2 * period_ - Duration(1), period_) : floor_to_grid(now, period_) + period_;
    first_ = false;
  }

 private:
  Clock& clock_;
  Instant next_;
  Duration period_;
  bool first_ = true;
};

float mix_block_rms(const AudioBlock& block) {
  // An empty block counts as silence and avoids a division by zero.
  if (block.empty()) return 0.0f;
  float sum = 0.0f;
  for (float x : block) sum += x * x;
  return std::sqrt(sum / static_cast<float>(block.size()));
}

double mix_seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// Offers a copy of `block` to a live queue; refused blocks are logged under
// the every-hundredth rule (the channel counts them for the health report).
void offer_live_block(std::optional<Sender<AudioBlock>>& queue, const AudioBlock& block, std::uint64_t& refused,
                      const char* label) {
  if (!queue) return;
  auto sent = queue->try_send(block);
  if (sent) return;
  // Tested before the increment, so the 1st, 101st and 201st refusals are logged, each with the
  // count that includes it.
  const bool log_it = refused % 100 == 0;
  ++refused;
  if (!log_it) return;
  if (sent.error() == SendError::Full) {
    QL_WARN("[MIX]", "{} queue full, dropped {} frames", label, refused);
  } else {
    QL_WARN("[MIX]", "{} receiver disconnected, dropped {} frames", label, refused);
  }
}

struct MixDrained {
  bool got_samples = false;
};

// Takes every pending message of one input without waiting.
MixDrained drain_capture(Receiver<CaptureAudioMessage>& rx, MixSampleQueue& queue, std::uint64_t& trimmed,
                         const char* label, std::vector<CaptureAudioMessage>& scratch,
                         const std::function<void(const AudioBlock&)>& on_samples) {
  MixDrained out;
  scratch.clear();
  rx.try_recv_many(scratch, std::numeric_limits<std::size_t>::max());
  // Messages must be handled in channel order, because a rate correction discards what was queued
  // before it. For the sequence A, B, correction, C, both A and B go along with older samples, and
  // only C remains.
  for (auto& message : scratch) {
    if (auto* samples = std::get_if<AudioBlock>(&message)) {
      queue.append(*samples);
      out.got_samples = true;
      on_samples(*samples);
    } else {
      const auto& rc = std::get<RateCorrected>(message);
      const std::size_t n = queue.clear();
      trimmed += n;
      QL_WARN("[MIX]", "{} rate corrected {}Hz -> {}Hz; rebased {} stale queued samples at the ordered correction boundary",
              label, rc.from_hz, rc.to_hz, n);
    }
  }
  // Releases the blocks now but keeps the vector for the next drain.
  scratch.clear();
  return out;
}

}  // namespace

// `in` is taken by value, so the coroutine frame owns it and the lambdas below can refer to it
// across every wait.
Task<void> run_audio_mixer(AudioMixerInputs in) {
  using namespace std::chrono_literals;
  Clock& clock = in.app.clock();
  auto since_start = [&] {
    const Duration d = clock.now() - in.start;
    return d < Duration::zero() ? Duration::zero() : d;
  };
  QL_INFO("[MIX]", "Mixer loop started, waiting for audio data...");

  MixerTimeline tl;
  // Sets the baseline to the mixer's own start, so time between `in.start` and this point is not
  // owed as audio.
  tl.last_elapsed = since_start();
  MixSampleQueue mic_q, spk_q;
  const Instant t0 = clock.now();
  Instant last_levels = t0, last_pace = t0, last_mic_data = t0, last_spk_data = t0;
  // Set 60 s back so that the 10 s gap between warnings cannot hold up the first one.
  Instant last_stalled = t0 - 60s, last_missing = t0 - 60s;
  std::uint64_t mic_messages = 0, level_events = 0;
  std::uint64_t save_refused = 0, process_mic_refused = 0, process_speaker_refused = 0;
  bool speaker_seen = false, inactive_sent = false, mic_ever = false;
  PipelineDropWatch drops(t0, *in.health);
  const MonotonicMillis stamps = MonotonicMillis::since_process_start(clock);
  MixTicker ticker(clock, t0, in.tick > Duration::zero() ? in.tick : kMixerTick);
  std::vector<CaptureAudioMessage> scratch;
  AudioBlock mic_block(kMixerBlockSamples), spk_block(kMixerBlockSamples);

  auto observe_drops = [&](Instant now) {
    // These chunks are taken from a separate count and go straight to the health counters; the
    // channels' cumulative counts go through the watch.
    in.health->dropped_mic.fetch_add(take_dropped_mic_chunks(), std::memory_order_relaxed);
    drops.observe(read_pipeline_drops(in.mic_capture, in.speaker_capture, in.save_mixed,
                                      in.process_mic ? &*in.process_mic : nullptr,
                                      in.process_speaker ? &*in.process_speaker : nullptr),
                  now);
  };
  auto emit = [&](std::string_view name, const nlohmann::json& payload) {
    (void)in.app.events.emit(name, nlohmann::ordered_json(payload));
  };

  for (;;) {
    // Flags.
    const bool both_closed = in.mic_capture.is_disconnected() && in.speaker_capture.is_disconnected();
    // A missing flag counts as a stop, so the mixer then spends its budget and ends instead of
    // running on.
    const bool stop = !in.is_recording || !in.is_recording->load(std::memory_order_acquire);
    const bool paused = in.paused && in.paused->get();

    // Timeline; a stop or the end of both inputs freezes what is still owed.
    if (!tl.frozen_budget) {
      update_mixer_timeline(tl, since_start(), paused);
      if (both_closed || stop) {
        const std::uint64_t lag = tl.lag();
        // Rounded up to whole blocks: a lag of one block and one sample owes two blocks, and a lag
        // of zero owes none. It is set once, and from then on the timeline is no longer updated.
        tl.frozen_budget = (lag + kMixerBlockSamples - 1) / kMixerBlockSamples;
        tl.freeze_deadline = clock.now() + kMixerFreezeGrace;
        QL_INFO("[MIX]", "Timeline budget frozen with {} blocks remaining ({})", *tl.frozen_budget,
                stop ? "stop requested" : "capture channels disconnected");
      }
    }
    const bool frozen = tl.frozen_budget.has_value();

    // Hold while there is nothing to do or the output runs ahead.
    const bool behind_now = tl.behind && !paused;
    const bool idle = mic_q.size() < kMixerBlockSamples && spk_q.size() < kMixerBlockSamples &&
                      in.mic_capture.size() == 0 && in.speaker_capture.size() == 0;
    bool ahead = false;
    // One block of lead is tolerated; beyond it this pass waits for a tick, and held_bursts counts
    // it.
    if (!idle && !paused && tl.emitted_samples > tl.expected() + kMixerBlockSamples) {
      ahead = true;
      ++tl.held_bursts;
    }
    // When behind, the wait is skipped so that blocks, silent if need be, follow each other until
    // the lag is made up. A frozen budget skips this wait as well.
    if ((idle || ahead) && !behind_now && !frozen) co_await ticker.tick();

    // Drain both inputs without waiting.
    {
      // One stamp serves all messages of this pass. Only sample messages update it; a rate
      // correction does not count as received audio.
      const std::uint64_t stamp = stamps.now_ms();
      const Instant now = clock.now();
      auto on_speaker = [&](const AudioBlock&) {
        last_spk_data = now;
        in.health->last_speaker_received_ms.store(stamp, std::memory_order_relaxed);
      };
      auto on_mic = [&](const AudioBlock& block) {
        last_mic_data = now;
        in.health->last_mic_received_ms.store(stamp, std::memory_order_relaxed);
        mic_ever = true;
        ++mic_messages;
        if (mic_messages == 1 || mic_messages % 1000 == 0)
          QL_INFO("[MIX]", "Received mic data #{}, len={}, buffer_total={}", mic_messages, block.size(),
                  mic_q.size());
      };
      drain_capture(in.speaker_capture, spk_q, tl.trimmed_speaker, "Speaker", scratch, on_speaker);
      drain_capture(in.mic_capture, mic_q, tl.trimmed_mic, "Mic", scratch, on_mic);
    }

    // Trim backlogs that the clock will never ask for.
    {
      // Keeps what the timeline still owes plus a margin, up to a ceiling, and drops the oldest
      // samples beyond that. Once frozen, no more than the remaining blocks can be used, so the
      // rest goes too.
      std::uint64_t keep = std::min(tl.lag() + kMixerExtraBacklogSamples, kMixerBacklogCeilingSamples);
      if (frozen) keep = std::min(keep, *tl.frozen_budget * kMixerBlockSamples);
      tl.trimmed_mic += mic_q.trim_to(keep);
      tl.trimmed_speaker += spk_q.trim_to(keep);
    }

    // Microphone stall detector.
    {
      const Instant now = clock.now();
      const Duration since = since_start();
      // Nothing is reported in the first 5 s, during the teardown, on a closed channel or soon
      // after a reinit, when silence is no sign of a stall.
      if (since > 5s && !frozen && !in.mic_capture.is_disconnected() && !in.mic_reinit->recent(now)) {
        const Duration silent = now - last_mic_data;
        const double seconds = mix_seconds(silent);
        if (!mic_ever) {
          // A microphone that never delivered gets 15 s, longer than the 2 s below, before it is
          // reported missing.
          if (since > 15s && silent > 15s && now - last_missing > 10s) {
            QL_WARN("[MIX]", "No mic audio received for {:.1f}s after start; check Microphone permission/device",
                    seconds);
            emit("mic-audio-missing", {{"seconds", seconds}});
            in.mic_reinit->request("stall detector: no mic audio received", now);
            last_missing = now;
            // Also holds back the stall warning for 10 s, so the two cases do not request a reinit
            // in quick succession.
            last_stalled = now;
          }
        } else if (silent > 2s && now - last_stalled > 10s) {
          QL_WARN("[MIX]", "Mic audio stalled for {:.1f}s; requesting mic reinit", seconds);
          emit("mic-audio-stalled", {{"seconds", seconds}});
          in.mic_reinit->request("stall detector: mic audio stalled", now);
          last_stalled = now;
        }
      }
    }

    // The end: the frozen budget is spent.
    if (frozen && *tl.frozen_budget == 0) {
      QL_INFO("[MIX]", "Frozen teardown budget emitted");
      // Called only when the inputs ended by themselves; after a requested stop the owner already
      // knows.
      if (both_closed && !stop && in.auto_stop_after_source_end)
        in.auto_stop_after_source_end(std::string(kChannelsDisconnectedReason));
      break;
    }

    // Give an input that is delivering a moment to fill its block.
    {
      const Instant now = clock.now();
      // An input is worth waiting for only if it delivered lately and its block is not full. A
      // silent one fails the first test, so it does not hold up the other and is padded instead.
      auto waiting = [&](Instant last, const MixSampleQueue& q) {
        return now - last < kMixerInputFreshness && q.size() < kMixerBlockSamples;
      };
      const bool mic_wait = waiting(last_mic_data, mic_q);
      const bool spk_wait = waiting(last_spk_data, spk_q);
      // `continue` goes back to the top, so the channels are drained again before the next
      // decision.
      if ((mic_wait || spk_wait) && !frozen && !behind_now) {
        co_await ticker.tick();
        continue;
      }
      // During the teardown the wait ends at the deadline, and a closed input is not waited for
      // because nothing more can arrive.
      if (frozen && now < *tl.freeze_deadline &&
          ((mic_wait && !in.mic_capture.is_disconnected()) || (spk_wait && !in.speaker_capture.is_disconnected()))) {
        co_await ticker.tick();
        continue;
      }
      if ((mic_wait || spk_wait) && behind_now) ++tl.forced_emits;
    }

    // Build the blocks.
    std::fill(mic_block.begin(), mic_block.end(), 0.0f);
    std::fill(spk_block.begin(), spk_block.end(), 0.0f);
    // The blocks were zeroed first because a queue may give fewer samples than asked for: with
    // none from the speaker, the mix is the microphone alone.
    const std::size_t mic_have = mic_q.take_into(mic_block.data(), kMixerBlockSamples);
    const std::size_t spk_have = spk_q.take_into(spk_block.data(), kMixerBlockSamples);
    for (float& x : mic_block) x *= kMixerMicGain;
    // Muting comes after the samples were taken, so the queue keeps moving and the muted sound is
    // not heard after unmuting. The block still counts towards the timeline.
    if (in.mic_muted && in.mic_muted->get()) std::fill(mic_block.begin(), mic_block.end(), 0.0f);
    if (in.speaker_muted && in.speaker_muted->get()) std::fill(spk_block.begin(), spk_block.end(), 0.0f);
    // While paused, the samples taken above are thrown away. A frozen budget is still written
    // during a pause, because it was owed before the end.
    const bool discard = paused && !frozen;

    // Emit.
    if (!discard) {
      // Counted before the send and kept even if the channel refuses the block: the block is not
      // sent again, and its loss is tracked by the drop counts.
      tl.emitted_samples += kMixerBlockSamples;
      if (frozen && *tl.frozen_budget > 0) --*tl.frozen_budget;
      AudioBlock mixed(kMixerBlockSamples);
      // Two inputs in range can add up to more than full scale, as 0.8 and 0.7 do, hence the
      // clamp.
      for (std::size_t i = 0; i < kMixerBlockSamples; ++i) mixed[i] = clamp_unit(mic_block[i] + spk_block[i]);
      if (auto sent = in.save_mixed.try_send(std::move(mixed)); !sent) {
        ++save_refused;
        // Logs the 1st, 100th and 200th refusal and so on, so a stuck writer does not flood the
        // log.
        if (save_refused == 1 || save_refused % 100 == 0) {
          if (sent.error() == SendError::Full) {
            QL_WARN("[MIX]", "save_mixed queue full, dropped {} frames", save_refused);
          } else {
            QL_WARN("[MIX]", "save_mixed receiver disconnected, dropped {} frames", save_refused);
          }
        }
      }
      QL_DEBUG("[MIX]", "sent fixed block: {} samples (mic_have={}, spk_have={})", kMixerBlockSamples, mic_have,
               spk_have);
      // The live queues get the inputs apart, after gain and mute, while the file gets only their
      // sum.
      offer_live_block(in.process_mic, mic_block, process_mic_refused, "process_mic");
      offer_live_block(in.process_speaker, spk_block, process_speaker_refused, "process_speaker");
    }

    // Periodic work.
    const Instant now = clock.now();
    if (now - last_pace >= kMixerPaceReportPeriod) {
      // Compares seconds of audio produced with unpaused seconds: 59.4 s of file against 60 s
      // gives a ratio of 0.990. With no active time yet the ratio is given as 1.
      const double file = static_cast<double>(tl.emitted_samples) / static_cast<double>(kMixerSampleRate);
      const double wall = mix_seconds(tl.active);
      QL_INFO("[MIX-PACE]",
              "file={:.1f}s wall={:.1f}s ratio={:.3f} mic_buf={} spk_buf={} held_bursts={} forced_emits={} "
              "trimmed_mic={} trimmed_spk={}",
              file, wall, wall == 0.0 ? 1.0 : file / wall, mic_q.size(), spk_q.size(), tl.held_bursts,
              tl.forced_emits, tl.trimmed_mic, tl.trimmed_speaker);
      last_pace = now;
    }
    // Measured after muting, so a muted speaker reads as silence here and in the levels.
    const float spk_rms = mix_block_rms(spk_block);
    if (spk_rms > kSystemAudioRmsThreshold) {
      speaker_seen = true;
      // The active event only takes back an earlier inactive one; without that, sound arriving is
      // noted silently.
      if (inactive_sent) {
        inactive_sent = false;
        emit("system-audio-active", {{"message", "System audio detected"}});
      }
    } else if (!speaker_seen && !inactive_sent) {
      const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since_start()).count();
      // Sent at most once per recording, and only if no sound was ever detected. Whole seconds are
      // compared, so the window runs from 15 s until just before 46 s, pauses included.
      if (whole >= 15 && whole <= 45) {
        inactive_sent = true;
        emit("system-audio-inactive", {{"message", "No system audio detected"}});
      }
    }
    if (now - last_levels >= in.levels_period) {
      // Level events go on during a pause with both levels at zero, and the elapsed time keeps
      // counting.
      const float mic_level = paused ? 0.0f : mix_block_rms(mic_block);
      const float spk_level = paused ? 0.0f : spk_rms;
      const double elapsed = mix_seconds(since_start());
      if (level_events < 5 || level_events % 100 == 0)
        QL_INFO("[MIX]", "Emitting audio-levels #{}: mic={:.6f}, spk={:.6f}, elapsed={:.1f}s, mic_buf={}, spk_buf={}",
                level_events, mic_level, spk_level, elapsed, mic_q.size(), spk_q.size());
      emit("audio-levels", {{"mic", mic_level}, {"speaker", spk_level}, {"elapsedSec", elapsed}});
      ++level_events;
      in.health->last_audio_levels_emit_ms.store(stamps.now_ms(), std::memory_order_relaxed);
      last_levels = now;
    }
    observe_drops(now);
  }

  // The pass that leaves the loop skips the check at its end, so this one catches blocks refused
  // since then before the totals are handed over.
  observe_drops(clock.now());
  if (in.lost) *in.lost = drops.lost();
}

}  // namespace ql::audio
