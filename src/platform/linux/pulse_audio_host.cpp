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
//
// The connections and record streams are in pulse_connection.cpp, the
// capture streams in pulse_capture_streams.cpp.

#define QL_LOG_TARGET "quillory_recorder_lib::platform::audio"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "platform/audio_host.hpp"
#include "platform/linux/pulse_connection.hpp"

namespace ql::platform {
namespace {

// A source as the server lists it. A monitor is the source that carries what an output plays. Idle
// and suspended sources count as running too; just the unlinked and invalid states do not.
struct PulseSourceRow {
  std::string name;
  std::optional<std::string> description;
  bool monitor = false;
  bool running = true;
};

// A sink as the server lists it, with the name of the monitor source that a loopback of it records
// from.
struct PulseSinkRow {
  std::string name;
  std::optional<std::string> description;
  std::string monitor_source;
  bool running = true;
  bool muted = false;
  float level = 0.0f;
};

// Filled by the two row callbacks on the loop thread while list_all waits; the connection is there
// so that they can wake it.
struct PulseListQuery {
  PulseConnection* connection = nullptr;
  std::vector<PulseSourceRow> sources;
  std::vector<PulseSinkRow> sinks;
};

std::optional<std::string> pulse_text(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

// Called once for each source with eol 0, then once more with a nonzero eol and no row. That last
// call, whether the list ended or failed, wakes the waiting thread.
void pulse_source_row_cb(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* q = static_cast<PulseListQuery*>(userdata);
  if (eol || !info) {
    q->connection->signal();
    return;
  }
  // The info and its strings belong to the library and last only for this call, so the row takes
  // copies.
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
  // The average over the channels, with PA_VOLUME_NORM (65536) as full level: channels at 65536
  // and 32768 average 49152, which gives 0.75. A sink amplified to 98304 would give 1.5 and is
  // held at 1.0.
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

// Comes exactly once per query, unlike the row callbacks, so it signals each time; without an info
// both names stay empty.
void pulse_server_names_cb(pa_context*, const pa_server_info* info, void* userdata) {
  auto* q = static_cast<PulseServerNames*>(userdata);
  if (info) {
    q->default_sink = info->default_sink_name ? info->default_sink_name : "";
    q->default_source = info->default_source_name ? info->default_source_name : "";
  }
  q->connection->signal();
}

// ---- host ----

class PulseAudioHost final : public AudioHost {
 public:
  static Result<std::shared_ptr<AudioHost>> create(const std::string& server) {
    auto host = std::shared_ptr<PulseAudioHost>(new PulseAudioHost(server));
    auto connection = QL_TRY(host->open_connection());
    host->connection_ = connection;
    // Fills the cache before the first event, so default_input_id() has an answer at once. No
    // listener can be set yet, so none is called.
    host->refresh_default_input_blocking(*connection);
    return std::shared_ptr<AudioHost>(std::move(host));
  }

  // The loop thread must end before the cache, its mutex and the listener go, since its callbacks
  // use them. Left to the members' own destruction, which runs in reverse order of declaration,
  // those three would go first.
  ~PulseAudioHost() override { connection_.reset(); }

  Result<void> ensure_connected() override {
    QL_TRY(live_connection());
    return {};
  }

  Result<std::vector<AudioDeviceInfo>> devices() override {
    auto c = QL_TRY(live_connection());
    auto q = QL_TRY(list_all(*c));
    std::vector<AudioDeviceInfo> out;
    // Monitors are left out, or each output would show up as a microphone as well.
    for (const auto& s : q.sources)
      if (!s.monitor) out.push_back(AudioDeviceInfo{s.name, s.description, true, false});
    for (const auto& s : q.sinks) out.push_back(AudioDeviceInfo{s.name, s.description, false, true});
    return out;
  }

  // Asks the server, connecting again if need be; default_input_id() answers from the cache
  // instead.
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
    // The names and the list come from two separate queries. A default sink that vanishes between
    // them matches no row, and the answer is none.
    if (!names || !q) return std::nullopt;
    for (const auto& s : q->sinks)
      if (s.name == names->default_sink) return AudioDeviceInfo{s.name, s.description, false, true};
    return std::nullopt;
  }

  // Takes just the cache's lock and never waits on the server, so it may be called from the
  // listener. It does not bring back a lost connection.
  std::optional<std::string> default_input_id() override {
    std::lock_guard lock(cache_mutex_);
    return cached_default_input_;
  }

  // Rate and channels are the source's own; the format is fixed to F32, the one format the capture
  // stream accepts.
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
            // A known name gives one call with the source and eol 0, then the closing call. An
            // unknown name gives only a call with a negative eol, so spec stays empty and is
            // reported below.
            if (!eol && info) q->spec = info->sample_spec;
            if (eol) q->connection->signal();
          },
          &q));
    }
    if (!q.spec) return fail(fmt::format("No such capture device: {}", device_id));
    return InputConfig{q.spec->rate, q.spec->channels, SampleFormat::F32};
  }

  // Uses the server's name alone, not the host's connection: the stream opens one of its own and
  // does not depend on the host's being alive.
  Result<std::unique_ptr<CaptureStream>> build_input_stream(const std::string& device_id, const InputConfig& config,
                                                            CaptureCallbacks callbacks) override {
    return open_pulse_capture_stream(server_, device_id, config, std::move(callbacks));
  }

  Result<std::vector<EndpointInfo>> output_endpoints() override {
    auto c = QL_TRY(live_connection());
    auto q = QL_TRY(list_all(*c));
    std::vector<EndpointInfo> out;
    for (const auto& s : q.sinks)
      if (s.running) out.push_back(EndpointInfo{s.name, s.description, true, true});
    return out;
  }

  // Unlike devices(), this finds monitors as well, since the sources are searched unfiltered after
  // the sinks.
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

  // May return a sink that is not running, with its state in the last field; output_endpoints()
  // leaves such sinks out.
  Result<EndpointInfo> default_output_endpoint() override {
    auto c = QL_TRY(live_connection());
    auto names = QL_TRY(server_names(*c));
    auto q = QL_TRY(list_all(*c));
    for (const auto& s : q.sinks)
      if (s.name == names.default_sink) return EndpointInfo{s.name, s.description, true, s.running};
    return fail("No default output device is configured");
  }

  // The endpoint's id is the sink's name, but recording needs a source: the list is read to find
  // the monitor that belongs to this sink.
  Result<std::unique_ptr<LoopbackCapture>> open_loopback(const std::string& endpoint_id,
                                                         std::uint32_t sample_rate) override {
    auto c = QL_TRY(live_connection());
    auto q = QL_TRY(list_all(*c));
    for (const auto& s : q.sinks)
      if (s.name == endpoint_id) return open_pulse_loopback_capture(server_, s.monitor_source, sample_rate);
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

  // Replaces the listener before it and does not call the new one for the present device. A change
  // already under way may still call the old one after this returns, because it runs from a copy.
  void set_default_device_listener(std::function<void()> listener) override {
    std::lock_guard lock(cache_mutex_);
    listener_ = std::move(listener);
  }

 private:
  explicit PulseAudioHost(std::string server) : server_(std::move(server)) {}

  // A connection subscribed to server and source events.
  Result<std::shared_ptr<PulseConnection>> open_connection() {
    std::shared_ptr<PulseConnection> c = QL_TRY(PulseConnection::connect(server_, "quillory-recorder", "ql-pulse-host"));
    // The hook and the event callback keep a bare pointer to the host, so no connection's loop may
    // outlive it.
    c->set_lost_hook([this](std::string why) { on_connection_lost(std::move(why)); });
    // The loop thread is already running, so the context is touched only under its lock. The
    // callback is set before subscribing, so that no event comes without a receiver.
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
    // Callers get a shared pointer: a connection that another thread replaces meanwhile stays
    // valid until they are done with it.
    if (connection_ && connection_->alive()) return connection_;
    connection_.reset();  // its loop thread ends here, not in a later caller
    auto fresh = open_connection();
    if (!fresh) {
      QL_DEBUG("[AUDIO]", "The sound server cannot be reached again yet: {}", fresh.error().message);
      // connection_ stays empty here, so the next call that needs the server tries again.
      return fail(fmt::format("{} ({})", kSoundServerLost, fresh.error().message));
    }
    connection_ = *fresh;
    QL_INFO("[AUDIO]", "Connected to the sound server again");
    // The loss emptied the cache, and events in between were missed. The listener may run from
    // here with connection_mutex_ held.
    refresh_default_input_blocking(*connection_);
    return connection_;
  }

  // On the lost connection's loop thread.
  void on_connection_lost(std::string why) {
    QL_WARN("[AUDIO]", "{} ({}); connecting again when it is next needed", kSoundServerLost, why);
    // Only the cache is cleared. The connection is left for live_connection() to replace, as a
    // loop thread cannot stop and join itself.
    update_default_input(std::nullopt);
  }

  Result<PulseListQuery> list_all(PulseConnection& c) {
    PulseListQuery q;
    q.connection = &c;
    PulseConnection::Lock lock(c);
    if (!c.ready()) return fail(fmt::format("{} ({})", kSoundServerLost, c.last_error()));
    // The sinks are asked for only once the sources are in, and the result is both lists or an
    // error, never one of them.
    if (!c.wait(pa_context_get_source_info_list(c.context(), pulse_source_row_cb, &q)) ||
        !c.wait(pa_context_get_sink_info_list(c.context(), pulse_sink_row_cb, &q))) {
      // Checked again to tell a server lost during the query from a query that failed on a live
      // connection.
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

  // Takes the connection as an argument because live_connection() gets here with connection_mutex_
  // held; fetching it again would lock that mutex twice.
  std::optional<AudioDeviceInfo> read_default_input(PulseConnection& c) {
    auto names = server_names(c);
    auto q = list_all(c);
    if (!names || !q) return std::nullopt;
    // With no microphone the server's default source can be an output's monitor, which does not
    // count as an input.
    for (const auto& s : q->sources)
      if (s.name == names->default_source && !s.monitor) return AudioDeviceInfo{s.name, s.description, true, false};
    return std::nullopt;
  }

  // For threads other than the loop's, since it waits for answers; a failed query empties the
  // cache.
  void refresh_default_input_blocking(PulseConnection& c) {
    auto input = read_default_input(c);
    update_default_input(input ? std::optional<std::string>(input->id) : std::nullopt);
  }

  // Server and source events arrive on the host's loop thread, which may
  // not wait on its own loop: the refresh runs as a chain of callbacks.
  static void on_event(pa_context* ctx, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
    // The event's kind is not looked at: each one asks for the default source's name, then for
    // that source, and the last callback updates the cache.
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
                // The row itself updates the cache and the closing call with a positive eol
                // changes nothing. A negative eol means the source could not be read, for example
                // because it was removed after its name was fetched.
                if (src && !eol)
                  h->update_default_input(src->monitor_of_sink == PA_INVALID_INDEX ? std::optional<std::string>(src->name)
                                                                                   : std::nullopt);
                else if (eol < 0)
                  h->update_default_input(std::nullopt);
              },
              self);
          // Gives up this reference only; the request goes on and its callback still comes.
          if (inner) pa_operation_unref(inner);
        },
        userdata);
    if (op) pa_operation_unref(op);
  }

  // Runs on the loop thread or on a caller's, possibly with connection_mutex_ held. The listener
  // therefore must not call the host's methods that query the server: they would wait on their own
  // loop or lock that mutex again.
  void update_default_input(std::optional<std::string> id) {
    std::function<void()> listener;
    {
      std::lock_guard lock(cache_mutex_);
      // Source events also come for changes such as volume; an unchanged id ends here, so the
      // listener hears of real changes only.
      if (cached_default_input_ == id) return;
      cached_default_input_ = std::move(id);
      listener = listener_;
    }
    // Called after the cache's lock is released, so that the listener can read default_input_id().
    if (listener) listener();
  }

  std::string server_;
  // Lock order: this mutex first, then a connection's loop lock, then cache_mutex_. Loop callbacks
  // hold the loop lock when they take cache_mutex_, so no server call may be made under it.
  std::mutex connection_mutex_;
  std::shared_ptr<PulseConnection> connection_;  // guarded by connection_mutex_
  // Guards the cached id and the listener.
  std::mutex cache_mutex_;
  // Empty when there is no default source, when it is a monitor, when it could not be read, and
  // after the connection is lost.
  std::optional<std::string> cached_default_input_;
  std::function<void()> listener_;
};

}  // namespace

// The first connection must succeed, or no host is made; later losses are mended by
// live_connection().
Result<std::shared_ptr<AudioHost>> make_pulse_audio_host(const std::string& server) {
  return PulseAudioHost::create(server);
}

}  // namespace ql::platform
