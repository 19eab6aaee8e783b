// Drives one microphone input unit through a loop: run calls start, repeats pass until it returns
// false, then calls finish. A pass drains queued commands, waits once, on commands while the unit
// is stopped or on audio while it runs, and then runs the health checks. Audio flows through
// process_buffer into the pre-roll ring, then into the ring kept since a prime or, once armed,
// into the capture and the live sink. Command handlers and audio handling run in turn on the same
// loop, so s_ needs no lock; only slots_ is shared and locked.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::warm_mic"
#include "audio/warm_mic_owner.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/logger.hpp"

namespace ql::audio {

// ---- waits ----

std::expected<WarmMicMessage, RecvError> BlockingWarmMicOwnerWaits::next_message(Receiver<WarmMicMessage>& commands,
                                                                                  std::chrono::milliseconds limit) {
  // The limit becomes a deadline in real time on steady_clock, while the owner's timestamps come
  // from clock_, so with an injected clock the two need not advance together.
  return commands.recv_blocking(std::chrono::steady_clock::now() + limit);
}

std::expected<AudioBlock, RecvError> BlockingWarmMicOwnerWaits::next_buffer(Receiver<AudioBlock>& data,
                                                                            std::chrono::milliseconds limit) {
  return data.recv_blocking(std::chrono::steady_clock::now() + limit);
}

void BlockingWarmMicOwnerWaits::sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// ---- the pre-roll ring ----

void SampleRing::reset(std::size_t capacity) {
  // The zeros are never read back, because size_ is 0 until samples are pushed.
  data_.assign(capacity, 0.0f);
  head_ = 0;
  size_ = 0;
}

void SampleRing::release() {
  // Swapping with an empty vector gives the memory back, which clearing would not. The ring then
  // has no capacity, and push keeps nothing until the next reset.
  std::vector<float>().swap(data_);
  head_ = 0;
  size_ = 0;
}

// Returns how many samples were lost, old or new. With capacity 4 holding 3 samples, pushing 2
// fills the last slot, then overwrites the oldest, and returns 1.
std::size_t SampleRing::push(std::span<const float> samples) {
  const std::size_t cap = data_.size();
  // Without storage every sample counts as dropped; returning here also keeps the modulo below
  // from dividing by zero.
  if (cap == 0) return samples.size();
  // Only the last `cap` samples can stay.
  if (samples.size() >= cap) {
    // Counts the old contents as well as the front of the input: capacity 4 holding 3 samples and
    // given 6 loses 3 + 6 - 4 = 5.
    const std::size_t dropped = size_ + samples.size() - cap;
    std::copy(samples.end() - static_cast<std::ptrdiff_t>(cap), samples.end(), data_.begin());
    head_ = 0;
    size_ = cap;
    return dropped;
  }
  std::size_t dropped = 0;
  for (float s : samples) {
    // In a full ring this is the same slot as head_, so the write replaces the oldest sample and
    // head_ must then move on by one.
    const std::size_t tail = (head_ + size_) % cap;
    data_[tail] = s;
    if (size_ < cap) {
      ++size_;
    } else {
      head_ = (head_ + 1) % cap;
      ++dropped;
    }
  }
  return dropped;
}

// Appends oldest first, keeping what `out` already holds and leaving the ring unchanged. An empty
// or released ring appends nothing.
void SampleRing::copy_to(std::vector<float>& out) const {
  const std::size_t cap = data_.size();
  out.reserve(out.size() + size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back(data_[(head_ + i) % cap]);
}

// ---- the owner ----

WarmMicOwner::WarmMicOwner(std::shared_ptr<WarmMicSlots> slots, WarmMicHostSource hosts, std::shared_ptr<Clock> clock,
                           Receiver<WarmMicMessage> commands, std::shared_ptr<std::atomic<bool>> alive)
    : slots_(std::move(slots)),
      hosts_(std::move(hosts)),
      clock_(std::move(clock)),
      commands_(std::move(commands)),
      alive_(std::move(alive)) {}

// Milliseconds since start set origin_. A time at or before the origin gives 0, since a negative
// count cast to unsigned would become a huge value.
std::uint64_t WarmMicOwner::now_ms() const {
  const auto elapsed = clock_->now() - origin_;
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::uint64_t WarmMicOwner::since(std::uint64_t t) const { return since(now_ms(), t); }

// Puts a caller's instant on the same scale as now_ms, so that it can be compared with the stored
// timestamps; an instant before the owner started becomes 0.
std::uint64_t WarmMicOwner::owner_ms(Instant t) const {
  const auto elapsed = t - origin_;
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Multiplies in 64 bits before dividing, so only the final result is rounded down: 48000 Hz for 4
// ms is 192 samples, 44100 Hz for 1 ms is 44.
std::size_t WarmMicOwner::samples_in(std::uint64_t ms) const {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(s_.sample_rate) * ms / 1000);
}

std::uint64_t WarmMicOwner::pool_misses() const {
  return s_.unit && s_.unit->pool_misses ? s_.unit->pool_misses->load() : 0;
}

std::size_t WarmMicOwner::pool_size() const { return s_.unit ? s_.unit->pool_view.size() : 0; }

void WarmMicOwner::run(WarmMicOwnerWaits& waits) {
  start();
  while (pass(waits)) {
  }
  finish();
}

void WarmMicOwner::start() {
  // Must come before the first now_ms call, which measures from this origin.
  origin_ = clock_->now();
  s_ = WarmMicOwnerState{};
  const auto now = now_ms();
  s_.last_activity_at = now;
  s_.last_audio_at = now;
  s_.last_voice_at = now;
  s_.stopped_at = now;
  // A failed build does not end the owner: the loop goes on without a unit and uses the
  // longer-lived command channel to learn when to try again.
  if (auto built = build_warm_mic_unit(); !built)
    QL_WARN("[WarmMic]", "initial build failed: {} (will retry on prime/arm)", built.error().message);
}

// Returns false when the owner must end: after a release, or when the command channel is
// disconnected and no further command can come. While the unit runs, the wait is on audio only, so
// a new command is picked up after the next buffer or timeout.
bool WarmMicOwner::pass(WarmMicOwnerWaits& waits) {
  // 1. Everything already queued.
  for (;;) {
    auto message = commands_.try_recv();
    if (!message) {
      if (message.error() == RecvError::Disconnected) return false;
      break;
    }
    if (!handle_warm_mic_message(std::move(*message))) return false;
  }

  // 2. One wait.
  if (!s_.running) {
    // Waiting on commands lets a prime or arm wake the owner at once; the limit makes sure the
    // checks still run when nobody sends anything.
    const auto limit = std::chrono::milliseconds(s_.unit ? kWarmMicStoppedWaitMs : kWarmMicAbsentWaitMs);
    auto message = waits.next_message(commands_, limit);
    if (message) {
      if (!handle_warm_mic_message(std::move(*message))) return false;
    } else if (message.error() == RecvError::Disconnected) {
      return false;
    }
  } else {
    // The unit is dereferenced without a test, so running must not stay true once the unit has
    // been dropped.
    auto buffer = waits.next_buffer(s_.unit->data, std::chrono::milliseconds(kWarmMicRunningWaitMs));
    if (buffer) {
      process_buffer(std::move(*buffer));
    } else if (buffer.error() == RecvError::Disconnected) {
      if (since(s_.last_rebuild_at) > kWarmMicRebuildSpacingMs) {
        rebuild_warm_mic_unit("audio channel disconnected");
      } else {
        // Nothing can arrive on a closed channel: wait out the pass instead
        // of spinning until the rebuild is due.
        waits.sleep_for(std::chrono::milliseconds(kWarmMicRunningWaitMs));
      }
    }
  }

  // 3. Checks.
  run_checks();
  return true;
}

void WarmMicOwner::run_checks() {
  const std::uint64_t now = now_ms();

  // 1. Stray buffers after a stop: the stream did not really stop.
  if (!s_.running && s_.unit) {
    // Buffers found soon after a stop are normal leftovers and only go back to the pool; those
    // found after the grace time count as evidence that the stream is still delivering.
    std::uint64_t late = 0;
    while (auto buffer = s_.unit->data.try_recv()) {
      if (since(s_.stopped_at) > kWarmMicStrayBufferMs) ++late;
      return_buffer_to_pool(std::move(*buffer));
    }
    if (late != 0) {
      QL_ERROR("[WarmMic]", "STILL RUNNING: {} audio callbacks {}ms after stop; force-dropping the input unit", late,
               since(now, s_.stopped_at));
      // Counts the forced drop as a rebuild, so the spacing interval starts here.
      s_.last_rebuild_at = now;
      drop_unit("still running while stopped");
      s_.running = false;
      s_.play_started_at.reset();
      s_.stopped_at = now;
    }
  }

  // 2. Stream error.
  if (s_.unit && s_.unit->has_stream_error() && since(now, s_.last_rebuild_at) > kWarmMicRebuildSpacingMs)
    rebuild_warm_mic_unit("stream error callback");

  // A unit whose first buffer has not come yet is still starting: a
  // rebuild now would drop the audio the sound server holds for it (the
  // first seconds of the dictation) and start the wait again.
  const bool starting = s_.play_started_at && since(now, *s_.play_started_at) <= kWarmMicFirstAudioMs;

  // 3. Prime expiry. A prime outlasts its window until the unit's first
  // buffer has come: a stream's first start on a sound server can take
  // longer than the window, and only a stream that has delivered once
  // starts again within milliseconds at the key-down.
  if (s_.prime_deadline && now >= *s_.prime_deadline && !s_.armed && !starting) {
    s_.prime_deadline.reset();
    QL_INFO("[WarmMic]", "prime expired with no arm after {}ms", kWarmMicPrimeWindowMs);
    stop_warm_mic_unit("prime timeout");
  }

  // 4. Idle invariant.
  if (s_.running && !s_.armed && !s_.prime_deadline) {
    // Only an arm or a prime still in force justifies an open microphone, so a unit running with
    // neither is stopped.
    QL_WARN("[WarmMic]", "input unit running while idle; stopping it");
    stop_warm_mic_unit("idle invariant");
  }

  // 5. Stale audio.
  if (s_.running && !starting && since(now, s_.last_audio_at) > kWarmMicStaleAudioMs &&
      since(now, s_.last_rebuild_at) > kWarmMicRebuildSpacingMs) {
    QL_WARN("[WarmMic]", "no audio for >{}ms while running; rebuilding", kWarmMicStaleAudioMs);
    rebuild_warm_mic_unit("stale audio");
  }

  // 6. Armed silence: a dead device often delivers exact zeros.
  if (s_.armed && s_.running && !starting && since(now, s_.last_voice_at) > kWarmMicArmedSilenceMs &&
      since(now, s_.last_rebuild_at) > kWarmMicRebuildSpacingMs) {
    // Stops at the maximum, because wrapping to 0 would make a long-dead device look like a first
    // failure.
    if (s_.silent_rebuilds != std::numeric_limits<std::uint32_t>::max()) ++s_.silent_rebuilds;
    QL_WARN("[WarmMic]",
            "armed but only silence for >{}ms (silent rebuild #{}); device likely dead \u2014 rebuilding",
            kWarmMicArmedSilenceMs, s_.silent_rebuilds);
    // The first silent rebuild keeps the preferred device; the second in a row forgets it. A
    // buffer with sound or a new arm sets the count back to 0.
    if (s_.silent_rebuilds >= 2) {
      QL_WARN("[WarmMic]", "{} silent rebuilds; clearing preferred device to re-resolve", s_.silent_rebuilds);
      // The lock ends with this block, so the rebuild below does not run under it.
      std::lock_guard lock(slots_->preferred_mutex);
      slots_->preferred_device.reset();
    }
    rebuild_warm_mic_unit("armed silence");
  }

  // 7. Pool top-up, so the capture callback does not allocate.
  if (s_.unit) {
    // Stops as soon as the pool refuses a buffer, otherwise a full or closed pool would keep this
    // loop spinning. It also replaces buffers whose storage went to the live sink.
    while (s_.unit->pool_view.size() < kWarmMicPoolFill) {
      AudioBlock buffer;
      buffer.reserve(kWarmMicBufferSamples);
      if (!s_.unit->pool.try_send_keep(buffer)) break;
    }
  }

  // 8. Long idle.
  if (!s_.armed && !s_.running && s_.unit && since(now, s_.last_activity_at) > kWarmMicLongIdleMs) {
    QL_INFO("[WarmMic]", "idle {}min; dropping the (stopped) input unit", kWarmMicLongIdleMs / 60000);
    drop_unit("long idle");
    s_.running = false;
    s_.play_started_at.reset();
    s_.stopped_at = now;
  }
}

void WarmMicOwner::finish() {
  // Cleared before the unit is stopped and dropped, so the flag no longer reports a live owner
  // while that work is under way.
  alive_->store(false);
  slots_->armed.store(false);
  s_.armed = false;
  s_.prime_deadline.reset();
  stop_warm_mic_unit("release");
  drop_unit("release");
  mark_stopped();
  QL_INFO("[WarmMic]", "owner thread exited");
}

// Takes each buffer while primed as well as armed. The time of arrival is recorded first, since
// the stale-audio check depends on it.
void WarmMicOwner::process_buffer(AudioBlock buffer) {
  const std::uint64_t now = now_ms();
  s_.last_audio_at = now;
  if (s_.play_started_at) {
    QL_INFO("[WarmMic]", "play\u2192first audio {}ms", since(now, *s_.play_started_at));
    s_.play_started_at.reset();
  }
  // One sample above the threshold is enough to count as sound and to end a run of silent
  // rebuilds.
  if (std::any_of(buffer.begin(), buffer.end(), [](float x) { return std::fabs(x) > kWarmMicVoiceThreshold; })) {
    s_.last_voice_at = now;
    s_.silent_rebuilds = 0;
  }
  s_.pre_roll.push(buffer);
  // Once armed, new audio goes to the capture instead; the arm has already copied out what was
  // kept.
  if (s_.keeping && !s_.armed) {
    const std::size_t dropped = s_.since_prime.push(buffer);
    s_.keep_dropped += dropped;
    s_.keep_dropped_total += dropped;
  }
  if (!s_.armed) {
    return_buffer_to_pool(std::move(buffer));
    return;
  }
  if (s_.clip_from) {
    // The buffer holds what was heard during the time its samples last,
    // up to now: its part before the press is not the clip's.
    const std::uint64_t heard_from = since(now, static_cast<std::uint64_t>(
                                                    buffer.size() * 1000 / std::max<std::uint32_t>(s_.sample_rate, 1)));
    // Example at 48000 Hz: 480 samples taken at 1000 ms were heard from 990 ms. With the clip
    // starting at 994, the first 4 ms, 192 samples, are cut and 288 stay. The next buffer starts
    // after 994, which clears the limit.
    if (heard_from >= *s_.clip_from) {
      s_.clip_from.reset();
    } else {
      const std::size_t before = std::min(buffer.size(), samples_in(*s_.clip_from - heard_from));
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(before));
      if (buffer.empty()) {
        return_buffer_to_pool(std::move(buffer));
        return;
      }
    }
  }
  // The capture may end one buffer past its limit.
  if (s_.capture.size() < s_.capture_limit) s_.capture.insert(s_.capture.end(), buffer.begin(), buffer.end());
  // The level is that of the one buffer that falls due, not an average over the interval.
  if (since(now, s_.last_level_at) >= kWarmMicLevelIntervalMs) {
    s_.last_level_at = now;
    emit_level(buffer);
  }
  // When the sink accepts the samples, their storage leaves with them and there is nothing to
  // return to the pool.
  if (!forward_to_live_sink(buffer)) return_buffer_to_pool(std::move(buffer));
}

void WarmMicOwner::emit_level(std::span<const float> samples) {
  double level = 0.0;
  if (!samples.empty()) {
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    // Root mean square times 6, capped at 1: a steady 0.1 shows as 0.6, and anything from about
    // 0.167 up shows as full.
    level = std::min(1.0, 6.0 * std::sqrt(sum / static_cast<double>(samples.size())));
  }
  std::lock_guard lock(slots_->event_mutex);
  if (!slots_->events) return;
  EventBus::Payload payload;
  payload["mic"] = level;
  payload["speaker"] = 0;
  (void)slots_->events->emit(kDictationAudioLevelsEvent, payload);
}

// On true the samples have been moved away; on false they are back in the caller's vector, which
// may go on using it.
bool WarmMicOwner::forward_to_live_sink(std::vector<float>& samples) {
  std::lock_guard lock(slots_->sink_mutex);
  if (!slots_->live_sink) return false;
  LiveAudioChunk chunk{std::move(samples), s_.sample_rate};
  auto sent = slots_->live_sink->try_send_keep(chunk);
  if (sent) return true;
  // The refused chunk still holds the samples, so they are moved back before returning.
  samples = std::move(chunk.samples);
  // Nobody reads a sink whose receiver is gone: forget it.
  if (sent.error() == SendError::Closed) slots_->live_sink.reset();
  return false;
}

void WarmMicOwner::begin_keep() {
  // Room for the pre-roll on top of the prime's own share, so the audio from before the key-down
  // does not use up the time allowed for the arm.
  const std::size_t capacity = s_.pre_roll_capacity + s_.prime_keep_capacity;
  // Repeated primes at the same capacity reuse the storage; a changed capacity, or a ring released
  // by end_keep, needs a new allocation.
  if (s_.since_prime.capacity() != capacity) {
    s_.since_prime.reset(capacity);
  } else {
    s_.since_prime.clear();
  }
  std::vector<float> before;
  s_.pre_roll.copy_to(before);
  (void)s_.since_prime.push(before);
  s_.keeping = true;
  s_.primed_at = now_ms();
  // Only the count for this prime starts again; keep_dropped_total runs on across primes.
  s_.keep_dropped = 0;
}

// Frees the kept audio, so whatever is needed from it must be copied out first, as the arm does.
void WarmMicOwner::end_keep() {
  s_.keeping = false;
  s_.primed_at.reset();
  s_.keep_dropped = 0;
  s_.since_prime.release();
}

// Returns false only for a release; a failed build or start is logged and the owner carries on.
bool WarmMicOwner::handle_warm_mic_message(WarmMicMessage message) {
  if (std::holds_alternative<WarmMicPrewarm>(message)) {
    if (auto built = build_warm_mic_unit(); !built)
      QL_WARN("[WarmMic]", "prewarm build failed: {}", built.error().message);
    return true;
  }
  if (std::holds_alternative<WarmMicPrime>(message)) {
    s_.last_activity_at = now_ms();
    if (auto started = start_warm_mic_unit(); !started) {
      QL_WARN("[WarmMic]", "prime failed: {}", started.error().message);
      return true;
    }
    // Read again after the start, so a slow start does not eat into the window. A prime during an
    // arm sets this too, but expiry is skipped while armed and the disarm or cancel clears it.
    s_.prime_deadline = now_ms() + kWarmMicPrimeWindowMs;
    // The prime marks the key-down: what is said from here on belongs to
    // the arm, however long the arm takes to come.
    if (!s_.armed) begin_keep();
    QL_INFO("[WarmMic]", "primed (unit running, waiting for arm)");
    return true;
  }
  if (auto* arm = std::get_if<WarmMicArm>(&message)) {
    s_.last_activity_at = now_ms();
    if (auto started = start_warm_mic_unit(); !started) {
      QL_ERROR("[WarmMic]", "arm failed: {}", started.error().message);
      return true;  // the reply goes unanswered: the caller learns the unit could not start
    }
    s_.prime_deadline.reset();
    s_.armed = true;
    // An arm that comes while already armed starts afresh and discards the earlier capture.
    s_.capture.clear();
    s_.clip_from.reset();
    if (arm->clip_from) {
      // Armed from a press that had no prime of its own: a prime in force
      // (the program's start, a recording's end) kept up to seconds from
      // before the press, which are not what the user said to this arm.
      // The newest sample heard came with the buffer taken last.
      std::vector<float> heard;
      if (s_.keeping) {
        s_.since_prime.copy_to(heard);
      } else {
        s_.pre_roll.copy_to(heard);
      }
      const std::uint64_t from = owner_ms(*arm->clip_from);
      // Takes the tail heard since the press: with a press at 900 ms, the last buffer at 1000 ms
      // and 48000 Hz, that is 4800 samples, or all of them if fewer were kept.
      const std::size_t after = std::min(heard.size(), samples_in(since(s_.last_audio_at, from)));
      s_.capture.assign(heard.end() - static_cast<std::ptrdiff_t>(after), heard.end());
      // Audio may still arrive that was partly heard before the press; process_buffer uses this to
      // cut it.
      s_.clip_from = from;
      QL_INFO("[WarmMic]", "armed from the press: {} of {} samples heard before the arm kept", after, heard.size());
    } else if (s_.keeping) {
      s_.since_prime.copy_to(s_.capture);
      const std::uint64_t late = s_.primed_at ? since(*s_.primed_at) : 0;
      if (s_.keep_dropped != 0)
        QL_WARN("[WarmMic]", "arm came {}ms after the prime; {} samples heard since the prime were dropped", late,
                s_.keep_dropped);
      else
        QL_INFO("[WarmMic]", "arm came {}ms after the prime; the clip starts before the prime", late);
    } else {
      s_.pre_roll.copy_to(s_.capture);
    }
    end_keep();
    if (!s_.capture.empty()) {
      // Forwarding moves the samples out, so a copy is sent and the capture stays whole for the
      // clip. A sink already in place thus gets the opening audio before any later buffer.
      std::vector<float> copy = s_.capture;
      (void)forward_to_live_sink(copy);
    }
    // Silence is timed from the arm; an older time could trigger an armed-silence rebuild straight
    // away.
    s_.last_voice_at = now_ms();
    s_.silent_rebuilds = 0;
    QL_INFO("[WarmMic]", "armed (pre-roll {} samples)", s_.capture.size());
    (void)arm->reply.send(std::monostate{});
    return true;
  }
  if (auto* disarm = std::get_if<WarmMicDisarm>(&message)) {
    s_.armed = false;
    s_.clip_from.reset();
    s_.prime_deadline.reset();
    s_.last_activity_at = now_ms();
    std::vector<float> samples = std::move(s_.capture);
    // A moved-from vector has no guaranteed contents, so it is set to empty explicitly.
    s_.capture = {};
    QL_INFO("[WarmMic]", "disarm: {} samples @ {}Hz", samples.size(), s_.sample_rate);
    std::optional<WarmMicClip> clip;
    if (!samples.empty()) clip = WarmMicClip{std::move(samples), s_.sample_rate};
    (void)disarm->reply.send(std::move(clip));
    // Stopping comes after the reply, so the caller does not wait for the device to stop before
    // getting the clip.
    stop_warm_mic_unit("disarm");
    return true;
  }
  if (std::holds_alternative<WarmMicCancel>(message)) {
    s_.armed = false;
    s_.clip_from.reset();
    s_.prime_deadline.reset();
    s_.capture = {};
    s_.last_activity_at = now_ms();
    stop_warm_mic_unit("cancel");
    return true;
  }
  if (auto* attach = std::get_if<WarmMicAttachLiveSink>(&message)) {
    // A stream that gave up before its sink got here reads nothing.
    if (attach->sink.is_closed()) return true;
    // Backfill and installation happen in one handler on the loop that also forwards buffers, so
    // no buffer can slip in between and the stream receives the audio in order.
    if (s_.armed && !s_.capture.empty()) {
      LiveAudioChunk backfill{s_.capture, s_.sample_rate};
      (void)attach->sink.try_send(std::move(backfill));
      QL_INFO("[WarmMic]", "live sink attached; backfilled {} samples @ {}Hz", s_.capture.size(), s_.sample_rate);
    }
    std::lock_guard lock(slots_->sink_mutex);
    slots_->live_sink = std::move(attach->sink);
    return true;
  }
  if (std::holds_alternative<WarmMicDeviceChanged>(message)) {
    rebuild_warm_mic_unit("device change");
    return true;
  }
  // Ends the loop at once: commands queued behind the release are not handled, and run goes on to
  // finish.
  return false;  // Release
}

}  // namespace ql::audio
