/*
 * Simulates audio input and loopback output in memory, driven by an injected clock and by scripted
 * state kept in the host. Building a stream copies the device's script into a shared state; play()
 * arms a timer, and the timer's callback encodes one block, hands it to the client and arms the
 * next. The host keeps weak references to stream and loopback states, so a scripting call can find
 * the live ones by device id. Such calls collect their targets under the host mutex, release it,
 * and then lock each target in turn.
 */
#include "platform/sim/sim_audio_host.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>

namespace ql::platform {

// Also the answer for an id that was never plugged in and for a device without input, so callers
// cannot tell these cases from a real unplug by the text.
inline constexpr const char* kSimUnpluggedText = "The requested device is no longer available.";

// Owned by its SimCaptureStream; the host and the pending timer hold weak references, so the state
// normally expires with the stream. Scripting calls take a strong reference for a short time.
struct SimAudioHost::StreamState {
  Clock* clock = nullptr;
  boost::asio::any_io_executor executor;
  std::string device_id;
  InputConfig config;
  std::chrono::milliseconds period{10};
  // Held while a callback runs, so that destroying the stream waits for it.
  std::mutex mutex;
  // Copied from the device at build time; set_signal() replaces it here as well, so a running
  // stream changes from its next block.
  SimSignal signal;
  CaptureCallbacks callbacks;
  bool alive = true;
  bool playing = false;
  bool unplugged = false;
  // Scripted pause faults: pause() fails with this text, or "succeeds"
  // while blocks keep coming (a driver that does not really stop).
  std::optional<std::string> pause_failure;
  bool pause_ignored = false;
  // Number of the next block. Neither pause() nor play() resets it, so a signal continues after a
  // pause where it stopped.
  std::uint64_t index = 0;
  Instant next_deadline{};
  std::optional<Clock::TimerId> timer;
  std::vector<std::byte> bytes;
};

struct SimAudioHost::LoopbackState {
  std::string endpoint_id;
  std::mutex mutex;
  std::condition_variable cv;
  // Packets wait here until read_packet() takes them, oldest first. Unplugging leaves them in
  // place, so they can still be read afterwards.
  std::deque<LoopbackPacket> queue;
  bool started = false;
  std::optional<std::string> ended;  // the output was unplugged
  // The capture is gone. A cancelled wait's callback may still hold the
  // state for a while (it runs later on the executor), so the state's
  // lifetime is not the stream's: this flag is.
  std::atomic<bool> closed{false};
};

namespace {

// Copies the bytes because `out` points into a plain byte buffer. sizeof(T) must equal
// sample_format_size() of the format, or neighbouring samples would overlap or leave gaps.
template <class T>
void sim_store_sample(std::byte* out, T value) {
  std::memcpy(out, &value, sizeof(T));
}

// Clamps before the cast, since converting an out-of-range double to an integer is undefined. For
// int16, v = 1.5 gives 49150.5, which becomes 32767. T may have at most 32 bits: a double holds
// those limits exactly, but rounds the 64-bit maximum up to a value that no longer fits.
template <class T>
T sim_round_clamped(double v) {
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<T>(std::clamp(std::round(v), lo, hi));
}

// Writes one full-scale value in `format` (signed: v * max; unsigned: the
// midpoint plus v * half range).
void sim_encode_sample(SampleFormat format, double v, std::byte* out) {
  switch (format) {
    case SampleFormat::F32: sim_store_sample(out, static_cast<float>(v)); break;
    case SampleFormat::F64: sim_store_sample(out, v); break;
    // The negative side uses the same factor, so -1.0 gives -127 and -128 is not reached by values
    // within [-1, 1].
    case SampleFormat::I8: sim_store_sample(out, sim_round_clamped<std::int8_t>(v * 127.0)); break;
    case SampleFormat::I16: sim_store_sample(out, sim_round_clamped<std::int16_t>(v * 32767.0)); break;
    case SampleFormat::I32: sim_store_sample(out, sim_round_clamped<std::int32_t>(v * 2147483647.0)); break;
    // Not clamped: 9.2e18 lies just under the int64 maximum of about 9.223e18, so the cast fits as
    // long as v stays within [-1, 1].
    case SampleFormat::I64: sim_store_sample(out, static_cast<std::int64_t>(v * 9.2e18)); break;
    // Halves round away from zero: v = 0 gives 127.5 and is stored as 128, while -1 gives 0 and 1
    // gives 255.
    case SampleFormat::U8: sim_store_sample(out, sim_round_clamped<std::uint8_t>(127.5 + v * 127.5)); break;
    case SampleFormat::U16: sim_store_sample(out, sim_round_clamped<std::uint16_t>(32767.5 + v * 32767.5)); break;
    case SampleFormat::U32:
      sim_store_sample(out, sim_round_clamped<std::uint32_t>(2147483647.5 + v * 2147483647.5));
      break;
    // The largest sum is 1.84e19, just under the uint64 maximum of about 1.845e19; this too relies
    // on v being within [-1, 1].
    case SampleFormat::U64: sim_store_sample(out, static_cast<std::uint64_t>(9.2e18 + v * 9.2e18)); break;
  }
}

// Declared ahead because delivery and scheduling call each other, through the timer rather than by
// direct recursion.
void sim_schedule_block(const std::shared_ptr<SimAudioHost::StreamState>& s);

// One block: the timer fired; deliver and schedule the next. Runs with the
// stream's mutex held so that the stream's destructor waits for it.
void sim_deliver_block(const std::shared_ptr<SimAudioHost::StreamState>& s, bool fired) {
  std::lock_guard lock(s->mutex);
  s->timer.reset();
  // A timer may fire just before pause(), unplug() or the destructor gets the mutex. These flags
  // make such a late callback end without data and without arming another timer.
  if (!fired || !s->alive || !s->playing) return;
  // Integer division drops a partial frame: 48000 Hz with 10 ms gives 480 frames, 11025 Hz gives
  // 110 rather than 110.25.
  const auto frames = static_cast<std::size_t>(s->config.sample_rate) * s->period.count() / 1000;
  // A channel count of 0 is treated as mono. Two channels at 480 frames make 960 interleaved
  // samples.
  const std::size_t samples = frames * std::max<std::uint16_t>(s->config.channels, 1);
  const std::size_t size = sample_format_size(s->config.format);
  s->bytes.assign(samples * size, std::byte{0});
  std::vector<double> values = s->signal ? s->signal(s->index, samples) : std::vector<double>(samples, 0.0);
  // A signal may return too few or too many values. Missing ones become silence and extra ones are
  // dropped, so the loop below stays within `values`.
  values.resize(samples, 0.0);
  // Silence must go through the encoder too, because zero bytes are not the midpoint of the
  // unsigned formats.
  for (std::size_t i = 0; i < samples; ++i) sim_encode_sample(s->config.format, values[i], s->bytes.data() + i * size);
  ++s->index;
  // The callback runs under the stream's mutex, which is not recursive, so it must not play, pause
  // or destroy this same stream. The buffer is reused for the next block; a client that needs the
  // samples later has to copy them.
  if (s->callbacks.on_data) s->callbacks.on_data(SampleBuffer{s->config.format, s->bytes.data(), samples});
  // Counts from the previous deadline and not from now, so a late callback does not shift later
  // blocks. Started at 0 ms with a 10 ms period, blocks are due at 10, 20 and 30 ms.
  s->next_deadline += s->period;
  sim_schedule_block(s);
}

// REQUIRES: s->mutex held.
void sim_schedule_block(const std::shared_ptr<SimAudioHost::StreamState>& s) {
  // A strong reference in the callback would keep the state alive while the timer is pending, and
  // live_streams() would go on counting a destroyed stream.
  std::weak_ptr<SimAudioHost::StreamState> weak = s;
  s->timer = s->clock->schedule(s->next_deadline, s->executor, [weak](bool fired) {
    if (auto strong = weak.lock()) sim_deliver_block(strong, fired);
  });
}

}  // namespace

// Gate that play() passes through, shared by the host and its streams so that a stream can still
// use it after the host is gone. It has its own mutex, so blocked callers do not hold up the host.
struct SimAudioHost::PlayHold {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> held;
  // Callers inside wait(). A released caller is still counted until it has woken and taken the
  // mutex again.
  std::size_t blocked = 0;

  void wait(const std::string& id) {
    std::unique_lock lock(mutex);
    if (!held.contains(id)) return;
    ++blocked;
    released.wait(lock, [&] { return !held.contains(id); });
    --blocked;
  }
};

namespace {

// Client's handle on a stream. The play failure is fixed at construction, so later changes to the
// host's play script do not reach a stream that already exists.
class SimCaptureStream final : public CaptureStream {
 public:
  SimCaptureStream(std::shared_ptr<SimAudioHost::StreamState> state, std::optional<std::string> play_failure,
                   std::shared_ptr<SimAudioHost::PlayHold> hold)
      : state_(std::move(state)), play_failure_(std::move(play_failure)), hold_(std::move(hold)) {}
  ~SimCaptureStream() override {
    std::optional<Clock::TimerId> timer;
    {
      // Waits for a running data or error callback to finish. Once `alive` is false, no further
      // callback starts, even from a timer that has already fired.
      std::lock_guard lock(state_->mutex);
      state_->alive = false;
      timer = state_->timer;
    }
    if (timer) state_->clock->cancel(*timer);
  }

  Result<void> play() override {
    // Waits before taking the stream's mutex, so the device can be unplugged while play() is
    // blocked; the check below then reports it when the hold is released.
    if (hold_) hold_->wait(state_->device_id);
    if (play_failure_) return fail(*play_failure_);
    std::lock_guard lock(state_->mutex);
    if (state_->unplugged) return fail(kSimUnpluggedText);
    // Playing twice succeeds without effect. Arming again would start a second chain of timers and
    // deliver blocks twice as often.
    if (state_->playing) return {};
    state_->playing = true;
    // The first block is due one full period after play(), as if the device had to record it
    // first.
    state_->next_deadline = state_->clock->now() + state_->period;
    sim_schedule_block(state_);
    return {};
  }

  Result<void> pause() override {
    std::optional<Clock::TimerId> timer;
    {
      std::lock_guard lock(state_->mutex);
      // A scripted failure takes precedence over `pause_ignored`. Both return before `playing` is
      // touched, so blocks keep coming.
      if (state_->pause_failure) return fail(*state_->pause_failure);
      if (state_->pause_ignored) return {};
      state_->playing = false;
      timer = state_->timer;
    }
    // Cancelled after the mutex is released, because the timer's callback needs that same mutex.
    if (timer) state_->clock->cancel(*timer);
    return {};
  }

 private:
  std::shared_ptr<SimAudioHost::StreamState> state_;
  std::optional<std::string> play_failure_;
  std::shared_ptr<SimAudioHost::PlayHold> hold_;
};

class SimLoopbackCapture final : public LoopbackCapture {
 public:
  SimLoopbackCapture(Clock& clock, boost::asio::any_io_executor executor,
                     std::shared_ptr<SimAudioHost::LoopbackState> state)
      : clock_(clock), executor_(std::move(executor)), state_(std::move(state)) {}
  ~SimLoopbackCapture() override { state_->closed.store(true); }
  SimLoopbackCapture(const SimLoopbackCapture&) = delete;
  SimLoopbackCapture& operator=(const SimLoopbackCapture&) = delete;

  // Blocks the calling thread until a packet, an unplug or the timeout. The timeout arrives
  // through the executor, so some other thread must run it and, with a manual clock, advance the
  // time.
  WaitOutcome wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(state_->mutex);
    // Packets come before the end, so a reader drains what was queued before an unplug and only
    // then sees Ended.
    if (!state_->queue.empty()) return WaitOutcome::Ready;
    if (state_->ended) return WaitOutcome::Ended;
    // Held on the heap because the timer's callback may run after wait() has returned, when a
    // local variable would be gone.
    auto expired = std::make_shared<bool>(false);
    auto state = state_;
    auto timer = clock_.schedule(clock_.now() + timeout, executor_, [state, expired](bool) {
      {
        // Setting the flag under the mutex keeps it from slipping in between the waiter's check
        // and its sleep, where the notification would be lost.
        std::lock_guard inner(state->mutex);
        *expired = true;
      }
      state->cv.notify_all();
    });
    state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->ended || *expired; });
    // Decided under the mutex and in the same order as above, so a packet that arrives together
    // with the timeout counts as Ready.
    const WaitOutcome outcome = !state_->queue.empty() ? WaitOutcome::Ready
                                : state_->ended    ? WaitOutcome::Ended
                                                   : WaitOutcome::TimedOut;
    lock.unlock();
    clock_.cancel(timer);
    return outcome;
  }

  std::optional<std::string> ended() override {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
  }

  // Never blocks: an empty queue is a success with no packet, not an error, also after the output
  // has ended.
  Result<std::optional<LoopbackPacket>> read_packet() override {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::optional<LoopbackPacket>{};
    auto packet = std::move(state_->queue.front());
    state_->queue.pop_front();
    return std::optional<LoopbackPacket>(std::move(packet));
  }

  Result<void> start() override {
    std::lock_guard lock(state_->mutex);
    state_->started = true;
    return {};
  }
  Result<void> stop() override {
    std::lock_guard lock(state_->mutex);
    state_->started = false;
    return {};
  }

 private:
  Clock& clock_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<SimAudioHost::LoopbackState> state_;
};

template <class Map>
std::optional<std::string> sim_failure_of(const Map& map, const std::string& id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// No message removes the entry, which makes the operation succeed again.
template <class Map>
void sim_set_failure(Map& map, const std::string& id, std::optional<std::string> message) {
  if (message) map[id] = *message;
  else map.erase(id);
}

}  // namespace

SimAudioHost::SimAudioHost(Clock& clock, boost::asio::any_io_executor executor)
    : clock_(clock), executor_(std::move(executor)), play_hold_(std::make_shared<PlayHold>()) {}

SimAudioHost::~SimAudioHost() = default;

void SimAudioHost::plug(SimDevice device) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const SimDevice& d) { return d.id == device.id; });
    devices_.push_back(std::move(device));
  }
}

// Streams and captures stay marked as ended even if the same id is plugged in again; a client has
// to build new ones.
void SimAudioHost::unplug(const std::string& id) {
  std::vector<std::shared_ptr<StreamState>> affected;
  std::vector<std::shared_ptr<LoopbackState>> loopbacks;
  bool default_changed = false;
  {
    // No callback runs and no stream mutex is taken under this lock. A data callback holds its
    // stream's mutex and may call the host, so locking in the opposite order here could deadlock.
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const SimDevice& d) { return d.id == id; });
    for (auto& weak : streams_)
      if (auto s = weak.lock(); s && s->device_id == id) affected.push_back(std::move(s));
    for (auto& weak : loopbacks_)
      if (auto l = weak.lock(); l && l->endpoint_id == id) loopbacks.push_back(std::move(l));
    // A lost default is cleared and no other device takes its place. If the device was both
    // defaults, the listener is still called once.
    if (default_input_ == id) {
      default_input_.reset();
      default_changed = true;
    }
    if (default_output_ == id) {
      default_output_.reset();
      default_changed = true;
    }
  }
  for (auto& s : affected) {
    std::optional<Clock::TimerId> timer;
    {
      std::lock_guard lock(s->mutex);
      // Lets a stream report the loss a single time, even if the id is unplugged again.
      if (!s->alive || s->unplugged) continue;
      s->unplugged = true;
      s->playing = false;
      timer = s->timer;
      if (s->callbacks.on_error) s->callbacks.on_error(kSimUnpluggedText);
    }
    if (timer) clock_.cancel(*timer);
  }
  for (auto& l : loopbacks) {
    {
      std::lock_guard lock(l->mutex);
      if (!l->ended) l->ended = kSimUnpluggedText;
    }
    l->cv.notify_all();
  }
  if (default_changed) notify_default_changed();
}

void SimAudioHost::set_default_input(std::optional<std::string> id) {
  {
    std::lock_guard lock(mutex_);
    // Setting the same id again does not call the listener. The id is not checked against the
    // plugged devices.
    if (default_input_ == id) return;
    default_input_ = std::move(id);
  }
  notify_default_changed();
}

void SimAudioHost::set_default_output(std::optional<std::string> id) {
  {
    std::lock_guard lock(mutex_);
    if (default_output_ == id) return;
    default_output_ = std::move(id);
  }
  notify_default_changed();
}

// Updates the device for streams built later and the live streams for their next block.
void SimAudioHost::set_signal(const std::string& id, SimSignal signal) {
  std::vector<std::shared_ptr<StreamState>> affected;
  {
    std::lock_guard lock(mutex_);
    for (auto& d : devices_)
      if (d.id == id) d.signal = signal;
    for (auto& weak : streams_)
      if (auto s = weak.lock(); s && s->device_id == id) affected.push_back(std::move(s));
  }
  for (auto& s : affected) {
    std::lock_guard lock(s->mutex);
    s->signal = signal;
  }
}

void SimAudioHost::fail_config(const std::string& id, std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  sim_set_failure(config_failures_, id, std::move(message));
}
void SimAudioHost::fail_build(const std::string& id, std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  sim_set_failure(build_failures_, id, std::move(message));
}
void SimAudioHost::fail_play(const std::string& id, std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  sim_set_failure(play_failures_, id, std::move(message));
}
// Replaces what was left of an earlier count for this id; a count of 0 or less turns the counted
// failures off.
void SimAudioHost::fail_next_plays(const std::string& id, std::string message, int count) {
  std::lock_guard lock(mutex_);
  counted_play_failures_[id] = {std::move(message), count};
}
void SimAudioHost::hold_play(const std::string& id, bool held) {
  std::shared_ptr<PlayHold> hold;
  {
    std::lock_guard lock(mutex_);
    hold = play_hold_;
  }
  {
    std::lock_guard lock(hold->mutex);
    if (held)
      hold->held.insert(id);
    else
      hold->held.erase(id);
  }
  hold->released.notify_all();
}
// Lets a test find out that a play() has really reached the hold. play_hold_ is set in the
// constructor and not replaced, so the host mutex is not needed to read it.
std::size_t SimAudioHost::plays_held() const {
  std::lock_guard lock(play_hold_->mutex);
  return play_hold_->blocked;
}
void SimAudioHost::fail_open_loopback(const std::string& id, std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  sim_set_failure(loopback_failures_, id, std::move(message));
}
void SimAudioHost::fail_listing(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  listing_failure_ = std::move(message);
}

// Paused streams report the error too, since `playing` is not checked. The callback runs under the
// stream's mutex, with the same limits as for data.
void SimAudioHost::raise_stream_error(const std::string& id, const std::string& message) {
  std::vector<std::shared_ptr<StreamState>> affected;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : streams_)
      if (auto s = weak.lock(); s && s->device_id == id) affected.push_back(std::move(s));
  }
  for (auto& s : affected) {
    std::lock_guard lock(s->mutex);
    if (s->alive && s->callbacks.on_error) s->callbacks.on_error(message);
  }
}

// Changes only the streams alive at the time of the call; one built later pauses normally.
void SimAudioHost::fault_pauses(const std::string& id, std::optional<std::string> failure, bool ignored) {
  std::vector<std::shared_ptr<StreamState>> affected;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : streams_)
      if (auto s = weak.lock(); s && s->device_id == id) affected.push_back(std::move(s));
  }
  for (auto& s : affected) {
    std::lock_guard lock(s->mutex);
    s->pause_failure = failure;
    s->pause_ignored = ignored;
  }
}

void SimAudioHost::push_loopback_packet(const std::string& id, LoopbackPacket packet) {
  std::vector<std::shared_ptr<LoopbackState>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : loopbacks_)
      if (auto s = weak.lock(); s && s->endpoint_id == id) targets.push_back(std::move(s));
  }
  for (auto& s : targets) {
    {
      std::lock_guard lock(s->mutex);
      // Each capture gets its own copy. With no capture open the packet is dropped, not kept for a
      // later one.
      s->queue.push_back(packet);
    }
    s->cv.notify_all();
  }
}

void SimAudioHost::set_output_mute_volume(std::optional<MuteVolume> value) {
  std::lock_guard lock(mutex_);
  mute_volume_ = value;
}

std::size_t SimAudioHost::live_streams() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& weak : streams_)
    if (!weak.expired()) ++n;
  return n;
}

std::size_t SimAudioHost::open_loopbacks(const std::string& id) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& weak : loopbacks_)
    if (auto s = weak.lock(); s && s->endpoint_id == id && !s->closed.load()) ++n;
  return n;
}

Result<std::vector<AudioDeviceInfo>> SimAudioHost::devices() {
  std::lock_guard lock(mutex_);
  if (listing_failure_) return fail(*listing_failure_);
  std::vector<AudioDeviceInfo> out;
  for (const auto& d : devices_) out.push_back(AudioDeviceInfo{d.id, d.name, d.input, d.output});
  return out;
}

// REQUIRES: mutex_ held. Returns nullopt both for no id and for an id that is not plugged in, so a
// default naming an absent device reads as no default.
std::optional<AudioDeviceInfo> SimAudioHost::info_of(const std::optional<std::string>& id) const {
  if (!id) return std::nullopt;
  for (const auto& d : devices_)
    if (d.id == *id) return AudioDeviceInfo{d.id, d.name, d.input, d.output};
  return std::nullopt;
}

std::optional<AudioDeviceInfo> SimAudioHost::default_input() {
  std::lock_guard lock(mutex_);
  return info_of(default_input_);
}

std::optional<AudioDeviceInfo> SimAudioHost::default_output() {
  std::lock_guard lock(mutex_);
  return info_of(default_output_);
}

// Returns the id as it was set, without looking the device up, so it can name one for which
// default_input() finds nothing.
std::optional<std::string> SimAudioHost::default_input_id() {
  std::lock_guard lock(mutex_);
  return default_input_;
}

Result<InputConfig> SimAudioHost::default_input_config(const std::string& device_id) {
  std::lock_guard lock(mutex_);
  // The script is checked before the device list, so a scripted failure shows even for an id that
  // is not plugged in.
  if (auto f = sim_failure_of(config_failures_, device_id)) return fail(*f);
  for (const auto& d : devices_)
    if (d.id == device_id && d.input) return d.config;
  return fail(kSimUnpluggedText);
}

Result<std::unique_ptr<CaptureStream>> SimAudioHost::build_input_stream(const std::string& device_id,
                                                                        const InputConfig& config,
                                                                        CaptureCallbacks callbacks) {
  std::lock_guard lock(mutex_);
  if (auto f = sim_failure_of(build_failures_, device_id)) return fail(*f);
  auto it = std::find_if(devices_.begin(), devices_.end(),
                         [&](const SimDevice& d) { return d.id == device_id && d.input; });
  if (it == devices_.end()) return fail(kSimUnpluggedText);
  auto state = std::make_shared<StreamState>();
  state->clock = &clock_;
  state->executor = executor_;
  state->device_id = device_id;
  // The requested config is used as given and is not compared with the device's own. Block period
  // and signal come from the device.
  state->config = config;
  state->period = it->block_period;
  state->signal = it->signal;
  state->callbacks = std::move(callbacks);
  // Drops the entries of destroyed streams, so the list does not grow with each stream a test
  // builds.
  std::erase_if(streams_, [](const auto& w) { return w.expired(); });
  streams_.push_back(state);
  auto play_failure = sim_failure_of(play_failures_, device_id);
  // Counted failures are used up by building, not by playing, and take precedence over
  // fail_play(). With a count of 2, the next two streams fail on each play() and the third follows
  // fail_play() again. A build that fails above uses up nothing.
  if (auto counted = counted_play_failures_.find(device_id);
      counted != counted_play_failures_.end() && counted->second.second > 0) {
    play_failure = counted->second.first;
    --counted->second.second;
  }
  return std::unique_ptr<CaptureStream>(
      std::make_unique<SimCaptureStream>(std::move(state), std::move(play_failure), play_hold_));
}

Result<std::vector<EndpointInfo>> SimAudioHost::output_endpoints() {
  std::lock_guard lock(mutex_);
  if (listing_failure_) return fail(*listing_failure_);
  std::vector<EndpointInfo> out;
  for (const auto& d : devices_)
    if (d.output) out.push_back(EndpointInfo{d.id, d.name, true, true});
  return out;
}

// Finds input-only devices as well and passes on their `output` flag, whereas output_endpoints()
// leaves them out. A scripted listing failure does not apply here.
std::optional<EndpointInfo> SimAudioHost::endpoint_by_id(const std::string& id) {
  std::lock_guard lock(mutex_);
  for (const auto& d : devices_)
    if (d.id == id) return EndpointInfo{d.id, d.name, d.output, true};
  return std::nullopt;
}

Result<EndpointInfo> SimAudioHost::default_output_endpoint() {
  std::lock_guard lock(mutex_);
  auto info = info_of(default_output_);
  if (!info) return fail("No default output device");
  return EndpointInfo{info->id, info->name, true, true};
}

// The sample rate is ignored: packets come out just as the test pushed them.
Result<std::unique_ptr<LoopbackCapture>> SimAudioHost::open_loopback(const std::string& endpoint_id,
                                                                     std::uint32_t) {
  std::lock_guard lock(mutex_);
  if (auto f = sim_failure_of(loopback_failures_, endpoint_id)) return fail(*f);
  auto state = std::make_shared<LoopbackState>();
  state->endpoint_id = endpoint_id;
  std::erase_if(loopbacks_, [](const auto& w) { return w.expired(); });
  loopbacks_.push_back(state);
  return std::unique_ptr<LoopbackCapture>(std::make_unique<SimLoopbackCapture>(clock_, executor_, std::move(state)));
}

// One value serves whichever output is the default; without a default output there is none, even
// if a value was set.
std::optional<MuteVolume> SimAudioHost::default_output_mute_volume() {
  std::lock_guard lock(mutex_);
  if (!default_output_) return std::nullopt;
  return mute_volume_;
}

void SimAudioHost::set_default_device_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// REQUIRES: mutex_ not held. The listener is copied and called outside the lock so that it can
// query the host. Replacing the listener therefore does not wait for a call already under way.
void SimAudioHost::notify_default_changed() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) listener();
}

}  // namespace ql::platform
