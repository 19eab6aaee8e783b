// The PulseAudio audio host. Every connection runs a threaded main loop:
// one for the host's queries and server events, and one per capture stream,
// so that each stream's callbacks run on a thread of their own and
// destroying a stream (which stops its loop) guarantees no late callback.
// Streams ask the server for 32-bit float; the server converts.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "platform/audio_host.hpp"

namespace ql::platform {
namespace {

// Capture blocks of about 10 ms.
constexpr std::uint32_t kPulseFragmentMs = 10;

// One connection to the server on its own threaded main loop.
class PulseConnection {
 public:
  static Result<std::unique_ptr<PulseConnection>> connect(const std::string& server, const char* name) {
    auto c = std::unique_ptr<PulseConnection>(new PulseConnection());
    c->loop_ = pa_threaded_mainloop_new();
    if (!c->loop_) return fail("Failed to create the PulseAudio main loop");
    c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), name);
    if (!c->context_) return fail("Failed to create the PulseAudio context");
    pa_context_set_state_callback(
        c->context_, [](pa_context*, void* self) {
          pa_threaded_mainloop_signal(static_cast<PulseConnection*>(self)->loop_, 0);
        },
        c.get());
    if (pa_context_connect(c->context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
      return fail(fmt::format("Failed to connect to the sound server: {}", pa_strerror(pa_context_errno(c->context_))));
    if (pa_threaded_mainloop_start(c->loop_) < 0) return fail("Failed to start the PulseAudio main loop");
    c->started_ = true;
    Lock lock(*c);
    for (;;) {
      auto state = pa_context_get_state(c->context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state))
        return fail(fmt::format("Failed to connect to the sound server: {}", pa_strerror(pa_context_errno(c->context_))));
      pa_threaded_mainloop_wait(c->loop_);
    }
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

  bool ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  std::string last_error() const { return pa_strerror(pa_context_errno(context_)); }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }
  void wait_signal() { pa_threaded_mainloop_wait(loop_); }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

 private:
  PulseConnection() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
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

  static Result<std::unique_ptr<PulseRecord>> open(const std::string& server, const char* client, const char* name,
                                                   const pa_sample_spec& spec, const std::string& device,
                                                   pa_stream_flags_t extra_flags, Hook on_read, Hook on_state) {
    if (!pa_sample_spec_valid(&spec)) return fail("Invalid stream configuration");
    auto r = std::unique_ptr<PulseRecord>(new PulseRecord());
    r->connection_ = QL_TRY(PulseConnection::connect(server, client));
    r->on_read_ = std::move(on_read);
    r->on_state_ = std::move(on_state);
    PulseConnection::Lock lock(*r->connection_);
    r->stream_ = pa_stream_new(r->connection_->context(), name, &spec, nullptr);
    if (!r->stream_) return fail(r->connection_->last_error());
    pa_stream_set_state_callback(r->stream_, &PulseRecord::state_cb, r.get());
    pa_stream_set_read_callback(r->stream_, &PulseRecord::read_cb, r.get());
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kPulseFragmentMs * PA_USEC_PER_MSEC, &spec));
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
    // An unplugged source ends the stream (reported as an error) instead of
    // moving it to another device.
    s->record_ = QL_TRY(PulseRecord::open(
        server, "quillory-recorder capture", "microphone", spec, device, PA_STREAM_DONT_MOVE,
        [self](pa_stream* st) { self->on_read(st); }, [self](pa_stream* st) { self->on_state(st); }));
    s->ready_.store(true);
    return std::unique_ptr<CaptureStream>(std::move(s));
  }

  ~PulseCaptureStream() override { record_.reset(); }

  Result<void> play() override { return record_->cork(false); }
  Result<void> pause() override { return record_->cork(true); }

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

  void on_read(pa_stream* stream) {
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      const std::size_t samples = bytes / sizeof(float);
      if (callbacks_.on_data && samples > 0) {
        if (data) {
          callbacks_.on_data(SampleBuffer{SampleFormat::F32, data, samples});
        } else {
          // A hole in the stream: the server had nothing; it is silence.
          zeros_.assign(samples, 0.0f);
          callbacks_.on_data(SampleBuffer{SampleFormat::F32, zeros_.data(), samples});
        }
      }
      pa_stream_drop(stream);
    }
  }

  CaptureCallbacks callbacks_;
  std::unique_ptr<PulseRecord> record_;
  std::atomic<bool> ready_{false};
  bool error_reported_ = false;  // loop thread only
  std::vector<float> zeros_;     // loop thread only
};

// ---- loopback ----

class PulseLoopbackCapture final : public LoopbackCapture {
 public:
  static Result<std::unique_ptr<LoopbackCapture>> open(const std::string& server, const std::string& monitor,
                                                       std::uint32_t rate) {
    auto c = std::unique_ptr<PulseLoopbackCapture>(new PulseLoopbackCapture());
    auto* self = c.get();
    c->record_ = QL_TRY(PulseRecord::open(server, "quillory-recorder loopback", "system audio",
                                          pa_sample_spec{PA_SAMPLE_FLOAT32LE, rate, 2}, monitor, PA_STREAM_NOFLAGS,
                                          [self](pa_stream*) { self->mark_readable(); }, {}));
    return std::unique_ptr<LoopbackCapture>(std::move(c));
  }

  ~PulseLoopbackCapture() override { record_.reset(); }

  WaitOutcome wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (cv_.wait_for(lock, timeout, [&] { return readable_; })) return WaitOutcome::Ready;
    return WaitOutcome::TimedOut;
  }

  Result<std::optional<LoopbackPacket>> read_packet() override {
    PulseConnection::Lock lock(record_->connection());
    pa_stream* stream = record_->stream();
    if (pa_stream_get_state(stream) != PA_STREAM_READY) return fail("The stream is no longer available");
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

  std::unique_ptr<PulseRecord> record_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool readable_ = false;
};

// ---- host ----

class PulseAudioHost final : public AudioHost {
 public:
  static Result<std::shared_ptr<AudioHost>> create(const std::string& server) {
    auto host = std::shared_ptr<PulseAudioHost>(new PulseAudioHost(server));
    host->connection_ = QL_TRY(PulseConnection::connect(server, "quillory-recorder"));
    {
      PulseConnection::Lock lock(*host->connection_);
      auto* ctx = host->connection_->context();
      pa_context_set_subscribe_callback(ctx, &PulseAudioHost::on_event, host.get());
      host->connection_->wait(pa_context_subscribe(
          ctx, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
          [](pa_context*, int, void* self) { static_cast<PulseAudioHost*>(self)->connection_->signal(); }, host.get()));
    }
    host->refresh_default_input_blocking();
    return std::shared_ptr<AudioHost>(std::move(host));
  }

  ~PulseAudioHost() override { connection_.reset(); }

  Result<std::vector<AudioDeviceInfo>> devices() override {
    auto q = QL_TRY(list_all());
    std::vector<AudioDeviceInfo> out;
    for (const auto& s : q.sources)
      if (!s.monitor) out.push_back(AudioDeviceInfo{s.name, s.description, true, false});
    for (const auto& s : q.sinks) out.push_back(AudioDeviceInfo{s.name, s.description, false, true});
    return out;
  }

  std::optional<AudioDeviceInfo> default_input() override {
    auto names = server_names();
    auto q = list_all();
    if (!names || !q) return std::nullopt;
    for (const auto& s : q->sources)
      if (s.name == names->default_source && !s.monitor) return AudioDeviceInfo{s.name, s.description, true, false};
    return std::nullopt;
  }

  std::optional<AudioDeviceInfo> default_output() override {
    auto names = server_names();
    auto q = list_all();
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
    struct Query {
      PulseConnection* connection;
      std::optional<pa_sample_spec> spec;
    } q{connection_.get(), std::nullopt};
    {
      PulseConnection::Lock lock(*connection_);
      if (!connection_->ready()) return fail("The sound server connection was lost");
      connection_->wait(pa_context_get_source_info_by_name(
          connection_->context(), device_id.c_str(),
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
    auto q = QL_TRY(list_all());
    std::vector<EndpointInfo> out;
    for (const auto& s : q.sinks)
      if (s.running) out.push_back(EndpointInfo{s.name, s.description, true, true});
    return out;
  }

  std::optional<EndpointInfo> endpoint_by_id(const std::string& id) override {
    auto q = list_all();
    if (!q) return std::nullopt;
    for (const auto& s : q->sinks)
      if (s.name == id) return EndpointInfo{s.name, s.description, true, s.running};
    for (const auto& s : q->sources)
      if (s.name == id) return EndpointInfo{s.name, s.description, false, s.running};
    return std::nullopt;
  }

  Result<EndpointInfo> default_output_endpoint() override {
    auto names = QL_TRY(server_names());
    auto q = QL_TRY(list_all());
    for (const auto& s : q.sinks)
      if (s.name == names.default_sink) return EndpointInfo{s.name, s.description, true, s.running};
    return fail("No default output device is configured");
  }

  Result<std::unique_ptr<LoopbackCapture>> open_loopback(const std::string& endpoint_id,
                                                         std::uint32_t sample_rate) override {
    auto q = QL_TRY(list_all());
    for (const auto& s : q.sinks)
      if (s.name == endpoint_id) return PulseLoopbackCapture::open(server_, s.monitor_source, sample_rate);
    return fail(fmt::format("No such output device: {}", endpoint_id));
  }

  std::optional<MuteVolume> default_output_mute_volume() override {
    auto names = server_names();
    auto q = list_all();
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

  Result<PulseListQuery> list_all() {
    PulseListQuery q;
    q.connection = connection_.get();
    PulseConnection::Lock lock(*connection_);
    if (!connection_->ready()) return fail("The sound server connection was lost");
    if (!connection_->wait(pa_context_get_source_info_list(connection_->context(), pulse_source_row_cb, &q)) ||
        !connection_->wait(pa_context_get_sink_info_list(connection_->context(), pulse_sink_row_cb, &q)))
      return fail(fmt::format("Failed to list audio devices: {}", connection_->last_error()));
    return q;
  }

  Result<PulseServerNames> server_names() {
    PulseServerNames q;
    q.connection = connection_.get();
    PulseConnection::Lock lock(*connection_);
    if (!connection_->ready()) return fail("The sound server connection was lost");
    if (!connection_->wait(pa_context_get_server_info(connection_->context(), pulse_server_names_cb, &q)))
      return fail(connection_->last_error());
    return q;
  }

  void refresh_default_input_blocking() {
    auto input = default_input();
    std::lock_guard lock(cache_mutex_);
    cached_default_input_ = input ? std::optional<std::string>(input->id) : std::nullopt;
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
  std::unique_ptr<PulseConnection> connection_;
  std::mutex cache_mutex_;
  std::optional<std::string> cached_default_input_;
  std::function<void()> listener_;
};

}  // namespace

Result<std::shared_ptr<AudioHost>> make_pulse_audio_host(const std::string& server) {
  return PulseAudioHost::create(server);
}

}  // namespace ql::platform
