// The PulseAudio host's capture streams: a microphone's, handed on in
// fragments of the length its caller asks for, and the loopback of an
// output's monitor. Each runs on a connection of its own (see
// pulse_connection.hpp) and simply ends when the server goes away.

#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/pulse_connection.hpp"

namespace ql::platform {
namespace {

// System audio comes in blocks of about 100 ms: the server wakes the
// capture once per block, and each wake-up passes through the loop and the
// reading thread. Nothing downstream waits on a block's length (the mixer
// takes what has come at each tick, and calls an input stale only after
// 250 ms). Microphone streams take the length their caller asks for.
constexpr std::uint32_t kLoopbackFragmentMs = 100;

class PulseCaptureStream final : public CaptureStream {
 public:
  static Result<std::unique_ptr<CaptureStream>> open(const std::string& server, const std::string& device,
                                                     const InputConfig& config, CaptureCallbacks callbacks) {
    if (config.format != SampleFormat::F32)
      return fail(fmt::format("Unsupported sample format {}", sample_format_name(config.format)));
    auto s = std::unique_ptr<PulseCaptureStream>(new PulseCaptureStream(std::move(callbacks)));
    auto* self = s.get();
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    s->fragment_ms_ = std::clamp<std::uint32_t>(config.block_ms, 1, 1000);
    s->fragment_samples_ = std::max<std::size_t>(
        1, static_cast<std::size_t>(config.sample_rate) * config.channels * s->fragment_ms_ / 1000);
    s->gathered_.reserve(2 * s->fragment_samples_);
    // An unplugged source ends the stream (reported as an error) instead of
    // moving it to another device.
    s->record_ = QL_TRY(PulseRecord::open(
        server, "quillory-recorder capture", "ql-pulse-mic", "microphone", spec, device, s->fragment_ms_,
        PA_STREAM_DONT_MOVE,
        [self](pa_stream* st) { self->on_read(st); }, [self](pa_stream* st) { self->on_state(st); }));
    {
      // The stream starts corked: nothing is read before the timer exists.
      PulseConnection::Lock lock(s->record_->connection());
      s->stall_timer_ = pa_context_rttime_new(s->record_->connection().context(), PA_USEC_INVALID,
                                              &PulseCaptureStream::on_stall, self);
    }
    s->ready_.store(true);
    return std::unique_ptr<CaptureStream>(std::move(s));
  }

  ~PulseCaptureStream() override {
    hand_on_the_rest();
    if (record_ && stall_timer_) {
      PulseConnection::Lock lock(record_->connection());
      pa_threaded_mainloop_get_api(record_->connection().loop())->time_free(stall_timer_);
    }
    record_.reset();
  }

  Result<void> play() override {
    {
      PulseConnection::Lock lock(record_->connection());
      delivering_ = true;
    }
    return record_->cork(false);
  }
  // Once this returns no buffer is handed on until the next play(). The
  // server's audio travels apart from its answer to the cork, so packets it
  // sent before the cork took hold can still come in afterwards: they are
  // dropped, as a stopped device would not have delivered them.
  Result<void> pause() override {
    auto corked = record_->cork(true);
    hand_on_the_rest();
    return corked;
  }

 private:
  explicit PulseCaptureStream(CaptureCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

  void on_state(pa_stream* stream) {
    if (!ready_.load() || PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || error_reported_) return;
    error_reported_ = true;
    if (!callbacks_.on_error) return;
    auto err = pa_context_errno(pa_stream_get_context(stream));
    callbacks_.on_error(err == PA_OK ? std::string("The requested device is no longer available.")
                                     : std::string(pa_strerror(err)));
  }

  // The server hands over what its source posts, in packets as short as
  // 10 ms although fragments of fragment_ms_ were asked for, and every
  // buffer handed on wakes the threads downstream of the callback: the
  // packets are gathered into fragments of the asked length.
  void on_read(pa_stream* stream) {
    if (!delivering_) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes != 0) pa_stream_drop(stream);
      gathered_.clear();
      return;
    }
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
      const std::size_t samples = bytes / sizeof(float);
      if (data) {
        const auto* first = static_cast<const float*>(data);
        gathered_.insert(gathered_.end(), first, first + samples);
      } else {
        // A hole in the stream: the server had nothing; it is silence.
        gathered_.resize(gathered_.size() + samples, 0.0f);
      }
      pa_stream_drop(stream);
    }
    if (gathered_.size() >= fragment_samples_) {
      hand_on_gathered();
    } else if (!gathered_.empty() && !stall_armed_ && stall_timer_) {
      // A source that stops posting (a pipe, a device that went quiet)
      // must not keep what it sent: a fragment not filled in time goes as
      // it is. The timer only changes the loop's poll timeout while
      // packets keep coming, so it costs no wake-up of its own.
      pa_context_rttime_restart(pa_stream_get_context(stream), stall_timer_,
                                pa_rtclock_now() + 2 * pa_usec_t{fragment_ms_} * PA_USEC_PER_MSEC);
      stall_armed_ = true;
    }
  }

  static void on_stall(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseCaptureStream*>(self)->hand_on_gathered();
  }

  // Under the loop's lock or on its thread.
  void hand_on_gathered() {
    if (callbacks_.on_data && !gathered_.empty())
      callbacks_.on_data(SampleBuffer{SampleFormat::F32, gathered_.data(), gathered_.size()});
    gathered_.clear();
    if (stall_armed_) {
      pa_context_rttime_restart(record_->connection().context(), stall_timer_, PA_USEC_INVALID);
      stall_armed_ = false;
    }
  }

  // A pause or the stream's end hands on what was gathered, and what the
  // server had already sent; after it nothing is handed on until play().
  void hand_on_the_rest() {
    if (!record_) return;
    PulseConnection::Lock lock(record_->connection());
    if (pa_stream_get_state(record_->stream()) == PA_STREAM_READY) on_read(record_->stream());
    hand_on_gathered();
    // Under the same lock: nothing gathered after this can be handed on.
    delivering_ = false;
  }

  CaptureCallbacks callbacks_;
  std::unique_ptr<PulseRecord> record_;
  std::atomic<bool> ready_{false};
  bool error_reported_ = false;  // loop thread only
  std::uint32_t fragment_ms_ = 40;
  std::size_t fragment_samples_ = 1;
  // On the loop's thread or under its lock:
  std::vector<float> gathered_;
  pa_time_event* stall_timer_ = nullptr;
  bool stall_armed_ = false;
  bool delivering_ = false;  // between play() and pause()
};

// ---- loopback ----

class PulseLoopbackCapture final : public LoopbackCapture {
 public:
  static Result<std::unique_ptr<LoopbackCapture>> open(const std::string& server, const std::string& monitor,
                                                       std::uint32_t rate) {
    auto c = std::unique_ptr<PulseLoopbackCapture>(new PulseLoopbackCapture());
    auto* self = c.get();
    c->queue_limit_frames_ = static_cast<std::size_t>(rate) * kLoopbackQueueSeconds;
    // The stream stays on this output's monitor. When the output is removed
    // the server would otherwise move it to its default source, which is
    // usually the microphone: the voice would be recorded twice and the
    // system's audio not at all.
    c->record_ = QL_TRY(PulseRecord::open(server, "quillory-recorder loopback", "ql-pulse-loop", "system audio",
                                          pa_sample_spec{PA_SAMPLE_FLOAT32LE, rate, 2}, monitor, kLoopbackFragmentMs,
                                          PA_STREAM_DONT_MOVE,
                                          [self](pa_stream* s) { self->take_packets(s); },
                                          [self](pa_stream* s) { self->on_state(s); }));
    c->opened_.store(true);
    return std::unique_ptr<LoopbackCapture>(std::move(c));
  }

  ~PulseLoopbackCapture() override { record_.reset(); }

  WaitOutcome wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return !packets_.empty() || ended_.has_value(); }))
      return WaitOutcome::TimedOut;
    return packets_.empty() ? WaitOutcome::Ended : WaitOutcome::Ready;
  }

  std::optional<std::string> ended() override {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  // What the loop took, oldest first; then the stream's failure, once it
  // has one.
  Result<std::optional<LoopbackPacket>> read_packet() override {
    bool refill = false;
    {
      std::lock_guard lock(mutex_);
      if (!packets_.empty()) return pop_packet();
      if (read_error_) return fail(*std::exchange(read_error_, std::nullopt));
      if (ended_) return fail("The stream is no longer available");
      refill = held_back_;
    }
    if (!refill) return std::optional<LoopbackPacket>{};
    // The queue was full when the server last posted: what it kept is
    // taken here, under the loop's lock.
    {
      PulseConnection::Lock lock(record_->connection());
      if (pa_stream_get_state(record_->stream()) == PA_STREAM_READY) take_packets(record_->stream());
    }
    std::lock_guard lock(mutex_);
    if (packets_.empty()) return std::optional<LoopbackPacket>{};
    return pop_packet();
  }

  Result<void> start() override { return record_->cork(false); }
  Result<void> stop() override { return record_->cork(true); }

 private:
  // A reader that stalls leaves at most this much in the queue; the rest
  // waits in the server's own buffer, as it did before the loop took it.
  static constexpr std::size_t kLoopbackQueueSeconds = 2;

  PulseLoopbackCapture() = default;

  // Under mutex_, with a packet queued.
  std::optional<LoopbackPacket> pop_packet() {
    LoopbackPacket packet = std::move(packets_.front());
    packets_.pop_front();
    queued_frames_ -= packet.frames;
    return packet;
  }

  // On the loop's thread (or under its lock): every packet the server has
  // posted is taken here and queued for the reading thread. Taken by that
  // thread instead, each packet's drop woke the loop a second time (through
  // its wake-up pipe) and the two threads contended for the loop's lock.
  void take_packets(pa_stream* stream) {
    std::vector<LoopbackPacket> taken;
    std::optional<std::string> error;
    std::size_t room = 0;
    {
      std::lock_guard inner(mutex_);
      room = queue_limit_frames_ > queued_frames_ ? queue_limit_frames_ - queued_frames_ : 0;
    }
    std::size_t frames = 0;
    bool held_back = false;
    for (;;) {
      if (frames >= room) {
        held_back = pa_stream_readable_size(stream) > 0;
        break;
      }
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0) {
        error = record_->connection().last_error();
        break;
      }
      if (bytes == 0) break;
      LoopbackPacket packet;
      packet.frames = bytes / (2 * sizeof(float));
      if (data) {
        packet.interleaved.resize(bytes / sizeof(float));
        std::memcpy(packet.interleaved.data(), data, packet.interleaved.size() * sizeof(float));
      } else {
        packet.silent = true;  // a hole: the server had nothing to play
      }
      pa_stream_drop(stream);
      frames += packet.frames;
      taken.push_back(std::move(packet));
    }
    {
      std::lock_guard inner(mutex_);
      for (auto& packet : taken) {
        queued_frames_ += packet.frames;
        packets_.push_back(std::move(packet));
      }
      held_back_ = held_back;
      if (error && !read_error_) read_error_ = std::move(error);
    }
    if (!taken.empty() || error) cv_.notify_all();
  }

  // On the stream's loop thread: a stream that failed or was killed (its
  // output removed, the server gone) delivers nothing more.
  void on_state(pa_stream* stream) {
    if (!opened_.load() || PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
    const int err = pa_context_errno(pa_stream_get_context(stream));
    {
      std::lock_guard inner(mutex_);
      if (ended_) return;
      ended_ = err == PA_OK || err == PA_ERR_KILLED ? std::string("The output device is no longer available.")
                                                    : std::string(pa_strerror(err));
    }
    cv_.notify_all();
  }

  std::unique_ptr<PulseRecord> record_;
  std::atomic<bool> opened_{false};
  std::size_t queue_limit_frames_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  // Under mutex_:
  std::deque<LoopbackPacket> packets_;
  std::size_t queued_frames_ = 0;
  bool held_back_ = false;  // the server holds packets the full queue left
  std::optional<std::string> read_error_;
  std::optional<std::string> ended_;
};

}  // namespace

Result<std::unique_ptr<CaptureStream>> open_pulse_capture_stream(const std::string& server, const std::string& device,
                                                                 const InputConfig& config,
                                                                 CaptureCallbacks callbacks) {
  return PulseCaptureStream::open(server, device, config, std::move(callbacks));
}

Result<std::unique_ptr<LoopbackCapture>> open_pulse_loopback_capture(const std::string& server,
                                                                     const std::string& monitor, std::uint32_t rate) {
  return PulseLoopbackCapture::open(server, monitor, rate);
}

}  // namespace ql::platform
