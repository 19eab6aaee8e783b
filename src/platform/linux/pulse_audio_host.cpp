// The PulseAudio audio host. Every connection runs a threaded main loop:
// one for the host's queries and server events, and one per capture stream,
// so that each stream's callbacks run on a thread of their own and
// destroying a stream (which stops its loop) guarantees no late callback.
// Streams ask the server for 32-bit float; the server converts.
//
// A sound server can die and come back (a crash, a restart of PipeWire, a
// new login): the host's own connection is then replaced by a new one on
// the next call that needs the server, while each stream simply ends
// (reported through its error callback or as an ended loopback capture) and
// its owner opens a new one.

#define QL_LOG_TARGET "quillory_recorder_lib::audio"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "platform/audio_host.hpp"

namespace ql::platform {
namespace {

// System audio comes in blocks of about 100 ms: the server wakes the
// capture once per block, and each wake-up passes through the loop and the
// reading thread. Nothing downstream waits on a block's length (the mixer
// takes what has come at each tick, and calls an input stale only after
// 250 ms). Microphone streams take the length their caller asks for.
constexpr std::uint32_t kLoopbackFragmentMs = 100;

// One connection to the server on its own threaded main loop, whose thread
// carries `thread_name`.
class PulseConnection {
 public:
  static Result<std::unique_ptr<PulseConnection>> connect(const std::string& server, const char* name,
                                                          const char* thread_name) {
    auto c = std::unique_ptr<PulseConnection>(new PulseConnection());
    c->loop_ = pa_threaded_mainloop_new();
    if (!c->loop_) return fail("Failed to create the PulseAudio main loop");
    pa_threaded_mainloop_set_name(c->loop_, thread_name);
    c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), name);
    if (!c->context_) return fail("Failed to create the PulseAudio context");
    pa_context_set_state_callback(c->context_, &PulseConnection::state_cb, c.get());
    if (pa_context_connect(c->context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
      return fail(fmt::format("Failed to connect to the sound server: {}", pa_strerror(pa_context_errno(c->context_))));
    if (pa_threaded_mainloop_start(c->loop_) < 0) return fail("Failed to start the PulseAudio main loop");
    c->started_ = true;
    Lock lock(*c);
    // A server that accepts the socket but never answers must not hold the
    // caller for good.
    pa_time_event* timer = pa_context_rttime_new(
        c->context_, pa_rtclock_now() + std::chrono::microseconds(kPulseConnectTimeout).count(),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
          auto* conn = static_cast<PulseConnection*>(self);
          conn->connect_timed_out_ = true;
          conn->signal();
        },
        c.get());
    auto cancel_timer = [&] {
      if (timer) pa_threaded_mainloop_get_api(c->loop_)->time_free(timer);
      timer = nullptr;
    };
    for (;;) {
      auto state = pa_context_get_state(c->context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        cancel_timer();
        return fail(fmt::format("Failed to connect to the sound server: {}", pa_strerror(pa_context_errno(c->context_))));
      }
      if (c->connect_timed_out_) {
        cancel_timer();
        return fail(fmt::format("Failed to connect to the sound server: it did not answer within {} s",
                                kPulseConnectTimeout.count()));
      }
      pa_threaded_mainloop_wait(c->loop_);
    }
    cancel_timer();
    c->ready_once_ = true;
    return c;
  }

  ~PulseConnection() {
    if (context_) {
      if (started_) pa_threaded_mainloop_lock(loop_);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      if (started_) pa_threaded_mainloop_unlock(loop_);
    }
    if (loop_) {
      if (started_) pa_threaded_mainloop_stop(loop_);
      pa_threaded_mainloop_free(loop_);
    }
  }

  class Lock {
   public:
    explicit Lock(PulseConnection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // REQUIRES: the lock held. Waits until `op` ends; false when the
  // connection is gone or the operation could not start.
  bool wait(pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }

  // REQUIRES: the lock held.
  bool ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  // False once the connection failed (the server went away). Any thread.
  bool alive() const { return !failed_.load(std::memory_order_acquire); }
  std::string last_error() const { return pa_strerror(pa_context_errno(context_)); }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }
  void wait_signal() { pa_threaded_mainloop_wait(loop_); }

  // Called once, on the loop's thread, when a connection that was ready
  // fails. Set before the connection is shared.
  void set_lost_hook(std::function<void(std::string)> hook) { lost_hook_ = std::move(hook); }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

 private:
  PulseConnection() = default;

  static void state_cb(pa_context* ctx, void* self) {
    auto* c = static_cast<PulseConnection*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) && !c->failed_.exchange(true, std::memory_order_acq_rel) &&
        c->ready_once_ && c->lost_hook_)
      c->lost_hook_(pa_strerror(pa_context_errno(ctx)));
    c->signal();
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
  bool connect_timed_out_ = false;  // loop lock
  bool ready_once_ = false;         // loop lock
  std::atomic<bool> failed_{false};
  std::function<void(std::string)> lost_hook_;
};

struct PulseSourceRow {
  std::string name;
  std::optional<std::string> description;
  bool monitor = false;
  bool running = true;
};

struct PulseSinkRow {
  std::string name;
  std::optional<std::string> description;
  std::string monitor_source;
  bool running = true;
  bool muted = false;
  float level = 0.0f;
};

struct PulseListQuery {
  PulseConnection* connection = nullptr;
  std::vector<PulseSourceRow> sources;
  std::vector<PulseSinkRow> sinks;
};

std::optional<std::string> pulse_text(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

void pulse_source_row_cb(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* q = static_cast<PulseListQuery*>(userdata);
  if (eol || !info) {
    q->connection->signal();
    return;
  }
  q->sources.push_back(PulseSourceRow{info->name ? info->name : "", pulse_text(info->description),
                                      info->monitor_of_sink != PA_INVALID_INDEX,
                                      info->state != PA_SOURCE_UNLINKED && info->state != PA_SOURCE_INVALID_STATE});
}

void pulse_sink_row_cb(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* q = static_cast<PulseListQuery*>(userdata);
  if (eol || !info) {
    q->connection->signal();
    return;
  }
  const float level = std::clamp(static_cast<float>(pa_cvolume_avg(&info->volume)) / static_cast<float>(PA_VOLUME_NORM),
                                 0.0f, 1.0f);
  q->sinks.push_back(PulseSinkRow{info->name ? info->name : "", pulse_text(info->description),
                                  info->monitor_source_name ? info->monitor_source_name : "",
                                  info->state != PA_SINK_UNLINKED && info->state != PA_SINK_INVALID_STATE,
                                  info->mute != 0, level});
}

struct PulseServerNames {
  PulseConnection* connection = nullptr;
  std::string default_sink;
  std::string default_source;
};

void pulse_server_names_cb(pa_context*, const pa_server_info* info, void* userdata) {
  auto* q = static_cast<PulseServerNames*>(userdata);
  if (info) {
    q->default_sink = info->default_sink_name ? info->default_sink_name : "";
    q->default_source = info->default_source_name ? info->default_source_name : "";
  }
  q->connection->signal();
}

// ---- record streams ----

// A record stream on a connection of its own. The callbacks run on that
// connection's loop thread; destroying the stream (which stops the loop)
// guarantees that none runs afterwards.
class PulseRecord {
 public:
  using Hook = std::function<void(pa_stream*)>;

  static Result<std::unique_ptr<PulseRecord>> open(const std::string& server, const char* client,
                                                   const char* thread_name, const char* name,
                                                   const pa_sample_spec& spec, const std::string& device,
                                                   std::uint32_t fragment_ms, pa_stream_flags_t extra_flags,
                                                   Hook on_read, Hook on_state) {
    if (!pa_sample_spec_valid(&spec)) return fail("Invalid stream configuration");
    auto r = std::unique_ptr<PulseRecord>(new PulseRecord());
    r->connection_ = QL_TRY(PulseConnection::connect(server, client, thread_name));
    r->on_read_ = std::move(on_read);
    r->on_state_ = std::move(on_state);
    PulseConnection::Lock lock(*r->connection_);
    r->stream_ = pa_stream_new(r->connection_->context(), name, &spec, nullptr);
    if (!r->stream_) return fail(r->connection_->last_error());
    pa_stream_set_state_callback(r->stream_, &PulseRecord::state_cb, r.get());
    pa_stream_set_read_callback(r->stream_, &PulseRecord::read_cb, r.get());
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_ms * PA_USEC_PER_MSEC, &spec));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | extra_flags);
    if (pa_stream_connect_record(r->stream_, device.c_str(), &attr, flags) < 0)
      return fail(r->connection_->last_error());
    for (;;) {
      auto state = pa_stream_get_state(r->stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return fail(r->connection_->last_error());
      r->connection_->wait_signal();
    }
    return r;
  }

  ~PulseRecord() {
    if (connection_) {
      PulseConnection::Lock lock(*connection_);
      if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
    }
    connection_.reset();
  }

  // Starts (false) or stops (true) the delivery.
  Result<void> cork(bool paused) {
    PulseConnection::Lock lock(*connection_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return fail("The stream is no longer available");
    auto done = [](pa_stream*, int, void* self) { static_cast<PulseRecord*>(self)->connection_->signal(); };
    if (!connection_->wait(pa_stream_cork(stream_, paused ? 1 : 0, done, this))) return fail(connection_->last_error());
    return {};
  }

  PulseConnection& connection() { return *connection_; }
  pa_stream* stream() const { return stream_; }

 private:
  PulseRecord() = default;
  static void state_cb(pa_stream* s, void* self) {
    auto* r = static_cast<PulseRecord*>(self);
    r->connection_->signal();
    if (r->on_state_) r->on_state_(s);
  }
  static void read_cb(pa_stream* s, std::size_t, void* self) {
    auto* r = static_cast<PulseRecord*>(self);
    if (r->on_read_) r->on_read_(s);
  }

  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  Hook on_read_;
  Hook on_state_;
};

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
    // The stream stays on this output's monitor. When the output is removed
    // the server would otherwise move it to its default source, which is
    // usually the microphone: the voice would be recorded twice and the
    // system's audio not at all.
    c->record_ = QL_TRY(PulseRecord::open(server, "quillory-recorder loopback", "ql-pulse-loop", "system audio",
                                          pa_sample_spec{PA_SAMPLE_FLOAT32LE, rate, 2}, monitor, kLoopbackFragmentMs,
                                          PA_STREAM_DONT_MOVE,
                                          [self](pa_stream*) { self->mark_readable(); },
                                          [self](pa_stream* s) { self->on_state(s); }));
    c->opened_.store(true);
    return std::unique_ptr<LoopbackCapture>(std::move(c));
  }

  ~PulseLoopbackCapture() override { record_.reset(); }

  WaitOutcome wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return readable_ || ended_.has_value(); })) return WaitOutcome::TimedOut;
    return readable_ ? WaitOutcome::Ready : WaitOutcome::Ended;
  }

  std::optional<std::string> ended() override {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  Result<std::optional<LoopbackPacket>> read_packet() override {
    PulseConnection::Lock lock(record_->connection());
    pa_stream* stream = record_->stream();
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
      std::lock_guard inner(mutex_);
      readable_ = false;
      return fail("The stream is no longer available");
    }
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) return fail(record_->connection().last_error());
    if (bytes == 0) {
      std::lock_guard inner(mutex_);
      readable_ = pa_stream_readable_size(stream) > 0;
      return std::optional<LoopbackPacket>{};
    }
    LoopbackPacket packet;
    packet.frames = bytes / (2 * sizeof(float));
    if (data) {
      packet.interleaved.resize(bytes / sizeof(float));
      std::memcpy(packet.interleaved.data(), data, packet.interleaved.size() * sizeof(float));
    } else {
      packet.silent = true;  // a hole: the server had nothing to play
    }
    pa_stream_drop(stream);
    return std::optional<LoopbackPacket>(std::move(packet));
  }

  Result<void> start() override { return record_->cork(false); }
  Result<void> stop() override { return record_->cork(true); }

 private:
  PulseLoopbackCapture() = default;

  void mark_readable() {
    {
      std::lock_guard inner(mutex_);
      readable_ = true;
    }
    cv_.notify_all();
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
  std::mutex mutex_;
  std::condition_variable cv_;
  bool readable_ = false;
  std::optional<std::string> ended_;
};

// ---- host ----

class PulseAudioHost final : public AudioHost {
 public:
  static Result<std::shared_ptr<AudioHost>> create(const std::string& server) {
    auto host = std::shared_ptr<PulseAudioHost>(new PulseAudioHost(server));
    auto connection = QL_TRY(host->open_connection());
    host->connection_ = connection;
    host->refresh_default_input_blocking(*connection);
    return std::shared_ptr<AudioHost>(std::move(host));
  }

  ~PulseAudioHost() override { connection_.reset(); }

  Result<void> ensure_connected() override {
    QL_TRY(live_connection());
    return {};
  }

  Result<std::vector<AudioDeviceInfo>> devices() override {
    auto c = QL_TRY(live_connection());
    auto q = QL_TRY(list_all(*c));
    std::vector<AudioDeviceInfo> out;
    for (const auto& s : q.sources)
      if (!s.monitor) out.push_back(AudioDeviceInfo{s.name, s.description, true, false});
    for (const auto& s : q.sinks) out.push_back(AudioDeviceInfo{s.name, s.description, false, true});
    return out;
  }

  std::optional<AudioDeviceInfo> default_input() override {
    auto c = live_connection();
    if (!c) return std::nullopt;
    return read_default_input(**c);
  }

  std::optional<AudioDeviceInfo> default_output() override {
    auto c = live_connection();
    if (!c) return std::nullopt;
    auto names = server_names(**c);
    auto q = list_all(**c);
    if (!names || !q) return std::nullopt;
    for (const auto& s : q->sinks)
      if (s.name == names->default_sink) return AudioDeviceInfo{s.name, s.description, false, true};
    return std::nullopt;
  }

  std::optional<std::string> default_input_id() override {
    std::lock_guard lock(cache_mutex_);
    return cached_default_input_;
  }

  Result<InputConfig> default_input_config(const std::string& device_id) override {
    auto c = QL_TRY(live_connection());
    struct Query {
      PulseConnection* connection;
      std::optional<pa_sample_spec> spec;
    } q{c.get(), std::nullopt};
    {
      PulseConnection::Lock lock(*c);
      if (!c->ready()) return fail(fmt::format("{} ({})", kSoundServerLost, c->last_error()));
      c->wait(pa_context_get_source_info_by_name(
          c->context(), device_id.c_str(),
          [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            auto* q = static_cast<Query*>(userdata);
            if (!eol && info) q->spec = info->sample_spec;
            if (eol) q->connection->signal();
          },
          &q));
    }
    if (!q.spec) return fail(fmt::format("No such capture device: {}", device_id));
    return InputConfig{q.spec->rate, q.spec->channels, SampleFormat::F32};
  }

  Result<std::unique_ptr<CaptureStream>> build_input_stream(const std::string& device_id, const InputConfig& config,
                                                            CaptureCallbacks callbacks) override {
    return PulseCaptureStream::open(server_, device_id, config, std::move(callbacks));
  }

  Result<std::vector<EndpointInfo>> output_endpoints() override {
    auto c = QL_TRY(live_connection());
    auto q = QL_TRY(list_all(*c));
    std::vector<EndpointInfo> out;
    for (const auto& s : q.sinks)
      if (s.running) out.push_back(EndpointInfo{s.name, s.description, true, true});
    return out;
  }

  std::optional<EndpointInfo> endpoint_by_id(const std::string& id) override {
    auto c = live_connection();
    if (!c) return std::nullopt;
    auto q = list_all(**c);
    if (!q) return std::nullopt;
    for (const auto& s : q->sinks)
      if (s.name == id) return EndpointInfo{s.name, s.description, true, s.running};
    for (const auto& s : q->sources)
      if (s.name == id) return EndpointInfo{s.name, s.description, false, s.running};
    return std::nullopt;
  }

  Result<EndpointInfo> default_output_endpoint() override {
    auto c = QL_TRY(live_connection());
    auto names = QL_TRY(server_names(*c));
    auto q = QL_TRY(list_all(*c));
    for (const auto& s : q.sinks)
      if (s.name == names.default_sink) return EndpointInfo{s.name, s.description, true, s.running};
    return fail("No default output device is configured");
  }

  Result<std::unique_ptr<LoopbackCapture>> open_loopback(const std::string& endpoint_id,
                                                         std::uint32_t sample_rate) override {
    auto c = QL_TRY(live_connection());
    auto q = QL_TRY(list_all(*c));
    for (const auto& s : q.sinks)
      if (s.name == endpoint_id) return PulseLoopbackCapture::open(server_, s.monitor_source, sample_rate);
    return fail(fmt::format("No such output device: {}", endpoint_id));
  }

  std::optional<MuteVolume> default_output_mute_volume() override {
    auto c = live_connection();
    if (!c) return std::nullopt;
    auto names = server_names(**c);
    auto q = list_all(**c);
    if (!names || !q) return std::nullopt;
    for (const auto& s : q->sinks)
      if (s.name == names->default_sink) return MuteVolume{s.muted, s.level};
    return std::nullopt;
  }

  void set_default_device_listener(std::function<void()> listener) override {
    std::lock_guard lock(cache_mutex_);
    listener_ = std::move(listener);
  }

 private:
  explicit PulseAudioHost(std::string server) : server_(std::move(server)) {}

  // A connection subscribed to server and source events.
  Result<std::shared_ptr<PulseConnection>> open_connection() {
    std::shared_ptr<PulseConnection> c = QL_TRY(PulseConnection::connect(server_, "quillory-recorder", "ql-pulse-host"));
    c->set_lost_hook([this](std::string why) { on_connection_lost(std::move(why)); });
    PulseConnection::Lock lock(*c);
    pa_context_set_subscribe_callback(c->context(), &PulseAudioHost::on_event, this);
    struct Subscribe {
      PulseConnection* connection;
    } sub{c.get()};
    c->wait(pa_context_subscribe(
        c->context(), static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
        [](pa_context*, int, void* self) { static_cast<Subscribe*>(self)->connection->signal(); }, &sub));
    return c;
  }

  // The connection, replaced by a new one when the server went away. One
  // caller at a time connects; the others wait for its outcome.
  Result<std::shared_ptr<PulseConnection>> live_connection() {
    std::lock_guard lock(connection_mutex_);
    if (connection_ && connection_->alive()) return connection_;
    connection_.reset();  // its loop thread ends here, not in a later caller
    auto fresh = open_connection();
    if (!fresh) {
      QL_DEBUG("[AUDIO]", "The sound server cannot be reached again yet: {}", fresh.error().message);
      return fail(fmt::format("{} ({})", kSoundServerLost, fresh.error().message));
    }
    connection_ = *fresh;
    QL_INFO("[AUDIO]", "Connected to the sound server again");
    refresh_default_input_blocking(*connection_);
    return connection_;
  }

  // On the lost connection's loop thread.
  void on_connection_lost(std::string why) {
    QL_WARN("[AUDIO]", "{} ({}); connecting again when it is next needed", kSoundServerLost, why);
    update_default_input(std::nullopt);
  }

  Result<PulseListQuery> list_all(PulseConnection& c) {
    PulseListQuery q;
    q.connection = &c;
    PulseConnection::Lock lock(c);
    if (!c.ready()) return fail(fmt::format("{} ({})", kSoundServerLost, c.last_error()));
    if (!c.wait(pa_context_get_source_info_list(c.context(), pulse_source_row_cb, &q)) ||
        !c.wait(pa_context_get_sink_info_list(c.context(), pulse_sink_row_cb, &q))) {
      if (!c.ready()) return fail(fmt::format("{} ({})", kSoundServerLost, c.last_error()));
      return fail(fmt::format("Failed to list audio devices: {}", c.last_error()));
    }
    return q;
  }

  Result<PulseServerNames> server_names(PulseConnection& c) {
    PulseServerNames q;
    q.connection = &c;
    PulseConnection::Lock lock(c);
    if (!c.ready()) return fail(fmt::format("{} ({})", kSoundServerLost, c.last_error()));
    if (!c.wait(pa_context_get_server_info(c.context(), pulse_server_names_cb, &q))) {
      if (!c.ready()) return fail(fmt::format("{} ({})", kSoundServerLost, c.last_error()));
      return fail(c.last_error());
    }
    return q;
  }

  std::optional<AudioDeviceInfo> read_default_input(PulseConnection& c) {
    auto names = server_names(c);
    auto q = list_all(c);
    if (!names || !q) return std::nullopt;
    for (const auto& s : q->sources)
      if (s.name == names->default_source && !s.monitor) return AudioDeviceInfo{s.name, s.description, true, false};
    return std::nullopt;
  }

  void refresh_default_input_blocking(PulseConnection& c) {
    auto input = read_default_input(c);
    update_default_input(input ? std::optional<std::string>(input->id) : std::nullopt);
  }

  // Server and source events arrive on the host's loop thread, which may
  // not wait on its own loop: the refresh runs as a chain of callbacks.
  static void on_event(pa_context* ctx, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
    pa_operation* op = pa_context_get_server_info(
        ctx,
        [](pa_context* c, const pa_server_info* info, void* self) {
          if (!info || !info->default_source_name) {
            static_cast<PulseAudioHost*>(self)->update_default_input(std::nullopt);
            return;
          }
          pa_operation* inner = pa_context_get_source_info_by_name(
              c, info->default_source_name,
              [](pa_context*, const pa_source_info* src, int eol, void* host) {
                auto* h = static_cast<PulseAudioHost*>(host);
                if (src && !eol)
                  h->update_default_input(src->monitor_of_sink == PA_INVALID_INDEX ? std::optional<std::string>(src->name)
                                                                                   : std::nullopt);
                else if (eol < 0)
                  h->update_default_input(std::nullopt);
              },
              self);
          if (inner) pa_operation_unref(inner);
        },
        userdata);
    if (op) pa_operation_unref(op);
  }

  void update_default_input(std::optional<std::string> id) {
    std::function<void()> listener;
    {
      std::lock_guard lock(cache_mutex_);
      if (cached_default_input_ == id) return;
      cached_default_input_ = std::move(id);
      listener = listener_;
    }
    if (listener) listener();
  }

  std::string server_;
  std::mutex connection_mutex_;
  std::shared_ptr<PulseConnection> connection_;  // guarded by connection_mutex_
  std::mutex cache_mutex_;
  std::optional<std::string> cached_default_input_;
  std::function<void()> listener_;
};

}  // namespace

Result<std::shared_ptr<AudioHost>> make_pulse_audio_host(const std::string& server) {
  return PulseAudioHost::create(server);
}

}  // namespace ql::platform
