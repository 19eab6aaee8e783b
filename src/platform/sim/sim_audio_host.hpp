#pragma once
// SimAudioHost: an audio host for tests. Devices, their formats and block
// rates, failures, silence, unplug and hot-plug are scripted; streams
// deliver one block per period on timers of the injected clock (posted to
// the given executor), so a manual runtime moves audio exactly as far as a
// test advances time. Loopback captures hand out packets a test pushes and
// time out on the same clock.
//
// Safe for concurrent use by multiple threads.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/clock.hpp"
#include "platform/audio_host.hpp"

namespace ql::platform {

// Produces the samples of block `index` as full-scale values in [-1, 1],
// interleaved, `samples` values in all. The host converts them to the
// device's format (rounded for the integer formats).
using SimSignal = std::function<std::vector<double>(std::uint64_t index, std::size_t samples)>;

struct SimDevice {
  std::string id;
  std::optional<std::string> name;  // nullopt: the name cannot be read
  bool input = true;
  bool output = false;
  InputConfig config{48000, 1, SampleFormat::F32};
  std::chrono::milliseconds block_period{10};
  SimSignal signal;  // empty: digital silence
};

class SimAudioHost final : public AudioHost {
 public:
  // `clock` must outlive the host and every stream it builds.
  SimAudioHost(Clock& clock, boost::asio::any_io_executor executor);
  ~SimAudioHost() override;

  // ---- script ----
  // Plugs a device in (replacing one with the same id) and tells the
  // default-device listener when the default changes.
  void plug(SimDevice device);
  // Unplugs a device: every stream on it reports "The requested device is
  // no longer available." through its error callback once and stops; every
  // loopback capture of it ends with that text.
  void unplug(const std::string& id);
  void set_default_input(std::optional<std::string> id);
  void set_default_output(std::optional<std::string> id);
  void set_signal(const std::string& id, SimSignal signal);
  // Scripted failures of one device's operations (nullopt: succeed again).
  void fail_config(const std::string& id, std::optional<std::string> message);
  void fail_build(const std::string& id, std::optional<std::string> message);
  void fail_play(const std::string& id, std::optional<std::string> message);
  // The next `count` streams built on `id` fail their play() with `message`
  // (later streams play again).
  void fail_next_plays(const std::string& id, std::string message, int count);
  // While held, play() on a stream of `id` blocks its caller (a device
  // that never starts); releasing it lets every blocked play() go on.
  void hold_play(const std::string& id, bool held);
  // Calls of play() blocked by hold_play now.
  std::size_t plays_held() const;
  void fail_open_loopback(const std::string& id, std::optional<std::string> message);
  // Every later devices() call fails with `message`.
  void fail_listing(std::optional<std::string> message);
  // Reports a stream error on every live stream of `id` (streams go on).
  void raise_stream_error(const std::string& id, const std::string& message);
  // Scripts pause() on every live stream of `id`: it fails with `failure`
  // when set; otherwise, when `ignored`, it reports success while blocks keep
  // coming; neither restores the normal pause.
  void fault_pauses(const std::string& id, std::optional<std::string> failure, bool ignored);
  // Queues a packet for every open loopback capture of output `id`.
  void push_loopback_packet(const std::string& id, LoopbackPacket packet);
  void set_output_mute_volume(std::optional<MuteVolume> value);
  // Streams ever built and still alive.
  std::size_t live_streams() const;
  // Loopback captures of output `id` that are open now: opened and not yet
  // destroyed.
  std::size_t open_loopbacks(const std::string& id) const;

  // ---- AudioHost ----
  Result<std::vector<AudioDeviceInfo>> devices() override;
  std::optional<AudioDeviceInfo> default_input() override;
  std::optional<AudioDeviceInfo> default_output() override;
  std::optional<std::string> default_input_id() override;
  Result<InputConfig> default_input_config(const std::string& device_id) override;
  Result<std::unique_ptr<CaptureStream>> build_input_stream(const std::string& device_id,
                                                            const InputConfig& config,
                                                            CaptureCallbacks callbacks) override;
  Result<std::vector<EndpointInfo>> output_endpoints() override;
  std::optional<EndpointInfo> endpoint_by_id(const std::string& id) override;
  Result<EndpointInfo> default_output_endpoint() override;
  Result<std::unique_ptr<LoopbackCapture>> open_loopback(const std::string& endpoint_id,
                                                         std::uint32_t sample_rate) override;
  std::optional<MuteVolume> default_output_mute_volume() override;
  void set_default_device_listener(std::function<void()> listener) override;

  struct StreamState;
  struct LoopbackState;

 private:
  void notify_default_changed();
  std::optional<AudioDeviceInfo> info_of(const std::optional<std::string>& id) const;

  Clock& clock_;
  boost::asio::any_io_executor executor_;
  mutable std::mutex mutex_;
  std::vector<SimDevice> devices_;
  std::optional<std::string> default_input_;
  std::optional<std::string> default_output_;
  std::map<std::string, std::string> config_failures_, build_failures_, play_failures_, loopback_failures_;
  std::map<std::string, std::pair<std::string, int>> counted_play_failures_;
  std::optional<std::string> listing_failure_;
  std::optional<MuteVolume> mute_volume_;
  std::function<void()> listener_;
  std::vector<std::weak_ptr<StreamState>> streams_;
  std::vector<std::weak_ptr<LoopbackState>> loopbacks_;

 public:
  struct PlayHold;

 private:
  std::shared_ptr<PlayHold> play_hold_;
};

}  // namespace ql::platform
