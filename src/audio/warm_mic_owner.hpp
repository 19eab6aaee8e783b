#pragma once
// The warm microphone's owner: the loop that owns the input unit and every
// piece of capture state, serves the command channel, takes the capture
// buffers, keeps the pre-roll and the capture, publishes levels, forwards
// to the live sink, and watches the unit's health (rebuilding it when audio
// stops, when an armed unit hears only silence, on a stream error, when the
// audio channel breaks or the preferred device changes).
//
// One thread runs an owner (WarmMic starts it); nothing else touches its
// state. Its waits go through WarmMicOwnerWaits: the program's waits block
// the thread on the real clock; a test drives an owner by hand with waits
// that move a manual clock instead, one pass at a time.
//
// Times are whole milliseconds on the owner clock, which starts at 0 when
// the owner starts; a difference "now - t" with t in the future counts as 0.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/pipeline_channels.hpp"
#include "audio/warm_mic.hpp"
#include "core/channel.hpp"
#include "core/clock.hpp"
#include "platform/audio_host.hpp"

namespace ql::audio {

// ---- the input unit's numbers ----
inline constexpr std::size_t kWarmMicDataCapacity = 256;  // capture buffers in flight to the owner
inline constexpr std::size_t kWarmMicPoolCapacity = 16;
inline constexpr std::size_t kWarmMicPoolFill = 8;        // buffers made at build and kept topped up
inline constexpr std::size_t kWarmMicBufferSamples = 4096;

// ---- the owner's numbers (milliseconds) ----
inline constexpr std::uint64_t kWarmMicPrimeWindowMs = 1500;
// What is kept from a prime on, for the arm that follows it: the prime
// comes at the key-down, the arm only after the front end's own steps,
// which a loaded two-core machine stretched past the pre-roll's half
// second. Twice the prime window, so an arm anywhere in it finds all of
// it; older samples are dropped (and counted) past it.
inline constexpr std::uint64_t kWarmMicPrimeKeepMs = 3000;
inline constexpr std::uint64_t kWarmMicRunningWaitMs = 20;
inline constexpr std::uint64_t kWarmMicStoppedWaitMs = 100;
inline constexpr std::uint64_t kWarmMicAbsentWaitMs = 500;
inline constexpr std::uint64_t kWarmMicRebuildSpacingMs = 1000;
inline constexpr std::uint64_t kWarmMicStaleAudioMs = 500;
// A started unit's first buffer may take this long before the stale-audio
// and armed-silence rules apply (a sound server on a loaded 2-core machine
// took 1.4 s to deliver a new stream's first buffer).
inline constexpr std::uint64_t kWarmMicFirstAudioMs = 3000;
inline constexpr std::uint64_t kWarmMicArmedSilenceMs = 1200;
inline constexpr std::uint64_t kWarmMicStrayBufferMs = 50;
inline constexpr std::uint64_t kWarmMicLongIdleMs = 1'800'000;
inline constexpr std::uint64_t kWarmMicLevelIntervalMs = 60;
inline constexpr float kWarmMicVoiceThreshold = 0.00001f;
inline constexpr std::uint32_t kWarmMicCaptureSeconds = 300;

// How the owner waits. Each call returns at the latest after `limit` on
// the owner's clock (TimedOut), or at once with a value or Disconnected.
class WarmMicOwnerWaits {
 public:
  virtual ~WarmMicOwnerWaits() = default;
  virtual std::expected<WarmMicMessage, RecvError> next_message(Receiver<WarmMicMessage>& commands,
                                                                std::chrono::milliseconds limit) = 0;
  virtual std::expected<AudioBlock, RecvError> next_buffer(Receiver<AudioBlock>& data,
                                                           std::chrono::milliseconds limit) = 0;
  // Lets `d` pass (used when the audio channel is closed and a rebuild is
  // not yet due, so the owner does not spin).
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

// The program's waits: the owner thread blocks on the channels with
// deadlines of the real monotonic clock (the clock a RealClock reads).
class BlockingWarmMicOwnerWaits final : public WarmMicOwnerWaits {
 public:
  std::expected<WarmMicMessage, RecvError> next_message(Receiver<WarmMicMessage>& commands,
                                                        std::chrono::milliseconds limit) override;
  std::expected<AudioBlock, RecvError> next_buffer(Receiver<AudioBlock>& data,
                                                   std::chrono::milliseconds limit) override;
  void sleep_for(std::chrono::milliseconds d) override;
};

// The most recent samples, at most `capacity` of them (oldest dropped).
class SampleRing {
 public:
  void reset(std::size_t capacity);
  void clear() { size_ = 0; }
  // Gives the memory back (capacity 0).
  void release();
  // Returns how many older samples made way.
  std::size_t push(std::span<const float> samples);
  // Appends the samples to `out`, oldest first.
  void copy_to(std::vector<float>& out) const;
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return data_.size(); }

 private:
  std::vector<float> data_;
  std::size_t head_ = 0;  // index of the oldest sample
  std::size_t size_ = 0;
};

// One open input stream on one device with its capture plumbing: the data
// channel to the owner and the pool of empty buffers the callback fills.
// Dropping it closes the stream (no callback runs afterwards).
struct WarmMicInputUnit {
  std::unique_ptr<platform::CaptureStream> stream;
  Receiver<AudioBlock> data;
  Sender<AudioBlock> pool;
  Receiver<AudioBlock> pool_view;  // only counts what the pool holds
  std::uint32_t sample_rate = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> pool_misses;
  std::shared_ptr<std::atomic<bool>> error_flag;

  WarmMicInputUnit() = default;
  WarmMicInputUnit(const WarmMicInputUnit&) = delete;
  WarmMicInputUnit& operator=(const WarmMicInputUnit&) = delete;
  ~WarmMicInputUnit();

  Result<void> play() { return stream->play(); }
  Result<void> pause() { return stream->pause(); }
  bool has_stream_error() const { return error_flag->load(std::memory_order_acquire); }
};

// The device an owner resolved, with the preferred name it was resolved for.
struct WarmMicCachedDevice {
  std::optional<std::string> preferred;
  platform::AudioDeviceInfo device;
};

struct WarmMicOwnerState {
  std::optional<std::uint64_t> prime_deadline;
  std::optional<std::uint64_t> play_started_at;
  SampleRing pre_roll;
  // While primed and not armed: the pre-roll as the latest prime found it
  // and every sample since, at most pre_roll_capacity + prime_keep_capacity
  // (allocated at the prime, given back at the arm or the stop).
  SampleRing since_prime;
  bool keeping = false;
  std::optional<std::uint64_t> primed_at;
  // While armed from a press (WarmMicArm::clip_from): the press, on the
  // owner clock; a buffer that arrives now holds audio heard before it in
  // part or whole, which is left out. Cleared by the first buffer heard
  // wholly after it.
  std::optional<std::uint64_t> clip_from;
  std::uint64_t keep_dropped = 0;        // of the current keep
  std::uint64_t keep_dropped_total = 0;  // over the owner's life
  std::uint64_t last_activity_at = 0;
  std::uint64_t last_audio_at = 0;
  std::uint64_t last_rebuild_at = 0;
  std::uint64_t last_level_at = 0;
  std::uint64_t last_voice_at = 0;
  std::uint64_t stopped_at = 0;
  std::vector<float> capture;
  std::optional<WarmMicCachedDevice> cached_device;
  std::unique_ptr<WarmMicInputUnit> unit;
  std::uint32_t sample_rate = 0;
  std::size_t pre_roll_capacity = 0;
  std::size_t prime_keep_capacity = 0;
  std::size_t capture_limit = 0;
  std::uint32_t silent_rebuilds = 0;
  bool running = false;
  bool armed = false;
};

class WarmMicOwner {
 public:
  WarmMicOwner(std::shared_ptr<WarmMicSlots> slots, WarmMicHostSource hosts, std::shared_ptr<Clock> clock,
               Receiver<WarmMicMessage> commands, std::shared_ptr<std::atomic<bool>> alive);
  WarmMicOwner(const WarmMicOwner&) = delete;
  WarmMicOwner& operator=(const WarmMicOwner&) = delete;

  // The whole loop (`warm_mic_owner_loop`): start, passes until one ends
  // it, finish.
  void run(WarmMicOwnerWaits& waits);
  // Fixes the clock origin and builds the unit.
  void start();
  // One pass: the queued commands, one wait, the checks. False when the
  // loop is to end (Release, or every sender gone).
  bool pass(WarmMicOwnerWaits& waits);
  // Leaving the loop: flags cleared, unit stopped and dropped.
  void finish();

  // For tests and diagnostics; owner thread only.
  const WarmMicOwnerState& state() const { return s_; }
  std::uint64_t now_ms() const;
  std::uint64_t pool_misses() const;
  std::size_t pool_size() const;

 private:
  std::uint64_t since(std::uint64_t t) const;
  std::uint64_t since(std::uint64_t now, std::uint64_t t) const { return now > t ? now - t : 0; }

  // Message handling (`handle_warm_mic_message`); false ends the loop.
  bool handle_warm_mic_message(WarmMicMessage message);
  void process_buffer(AudioBlock buffer);
  void run_checks();
  void emit_level(std::span<const float> samples);
  // Starts keeping what the microphone hears from now on (with the
  // pre-roll before it); ends it, giving its memory back.
  void begin_keep();
  void end_keep();
  // The owner-clock time of `t` (0 before the owner started).
  std::uint64_t owner_ms(Instant t) const;
  // How many samples at the unit's rate `ms` milliseconds hold.
  std::size_t samples_in(std::uint64_t ms) const;
  // Sends a copy of `samples` to the live sink; false when there is no sink
  // or it refused (the samples come back in `samples`).
  bool forward_to_live_sink(std::vector<float>& samples);

  // ---- the input unit's operations (warm_mic_unit.cpp) ----
  Result<void> build_warm_mic_unit();
  Result<void> start_warm_mic_unit();
  Result<std::unique_ptr<WarmMicInputUnit>> resolve_warm_mic_input();
  void stop_warm_mic_unit(std::string_view reason);
  void drop_unit(std::string_view reason);
  void rebuild_warm_mic_unit(std::string_view reason);
  void forget_cached_device() { s_.cached_device.reset(); }
  void return_buffer_to_pool(AudioBlock buffer);
  void mark_started();
  void mark_stopped();

  std::shared_ptr<WarmMicSlots> slots_;
  WarmMicHostSource hosts_;
  std::shared_ptr<Clock> clock_;
  Receiver<WarmMicMessage> commands_;
  std::shared_ptr<std::atomic<bool>> alive_;
  Instant origin_{};
  WarmMicOwnerState s_;
};

}  // namespace ql::audio
