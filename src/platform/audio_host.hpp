#pragma once
// The audio host: the machine's capture devices (microphones), its output
// endpoints and their monitors (what the machine plays, for system-audio
// capture), the default devices, mute and volume, and capture streams that
// deliver interleaved sample buffers on a thread of their own.
//
// Linux builds it on PulseAudio (make_pulse_audio_host); tests use
// SimAudioHost, whose devices, rates, formats, errors and hot-plug are
// scripted and whose streams run on the runtime's injected clock.
//
// Device ids are the sound server's names (a source or sink name); device
// names are the human-readable descriptions the pickers show.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ql::platform {

// The sample formats an input stream may deliver.
enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "U16", "F32", ...
std::string_view sample_format_name(SampleFormat format);
// Bytes per sample.
std::size_t sample_format_size(SampleFormat format);

struct InputConfig {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 1;
  SampleFormat format = SampleFormat::F32;
  // How much audio one callback carries, about: a backend whose server
  // wakes the capture once per block gathers its packets into blocks of
  // this length. Longer blocks mean fewer wake-ups of the capture and of
  // every thread downstream of it; shorter ones, less audio held back.
  std::uint32_t block_ms = 40;
  bool operator==(const InputConfig&) const = default;
};

// One callback's interleaved samples. Valid only during the callback.
struct SampleBuffer {
  SampleFormat format = SampleFormat::F32;
  const void* data = nullptr;
  std::size_t samples = 0;  // all channels together

  // The samples as T; REQUIRES: sizeof(T) matches the format.
  template <class T>
  std::span<const T> as() const {
    return {static_cast<const T*>(data), samples};
  }
};

struct AudioDeviceInfo {
  std::string id;
  // nullopt when the device does not report a readable name.
  std::optional<std::string> name;
  bool supports_input = false;
  bool supports_output = false;
  bool operator==(const AudioDeviceInfo&) const = default;
};

// What a lookup of an endpoint by id finds.
struct EndpointInfo {
  std::string id;
  std::optional<std::string> name;
  bool is_output = false;  // a render endpoint (sink); false for a source
  bool active = false;     // present and usable
};

struct MuteVolume {
  bool muted = false;
  float level = 0.0f;  // 0..1
};

// Called on the stream's own thread. `on_data` gets every buffer; `on_error`
// is called when the stream fails (device unplugged, server gone), at most
// once per failure. Neither may call back into the host or destroy the
// stream.
struct CaptureCallbacks {
  std::function<void(const SampleBuffer&)> on_data;
  std::function<void(const std::string&)> on_error;
};

// An input stream. Destroying it stops it: when the destructor returns, no
// callback runs any more. REQUIRES: External synchronization.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual Result<void> play() = 0;
  virtual Result<void> pause() = 0;
};

// One packet read from a loopback capture: interleaved stereo 32-bit float
// frames. `silent` packets carry no data and stand for `frames` frames of
// silence.
struct LoopbackPacket {
  std::vector<float> interleaved;  // 2 values per frame unless silent
  std::size_t frames = 0;
  bool silent = false;
};

// Ended: the capture will deliver nothing any more (its output was removed,
// the sound server went away); ended() says why.
enum class WaitOutcome : std::uint8_t { Ready, TimedOut, Ended };

// Capture of what an output endpoint plays (its monitor), in packets. It
// stays on its output: when the output goes away the capture ends instead
// of following the server to another device (which may be a microphone).
// Used by one thread. Destroying it stops and releases the capture.
class LoopbackCapture {
 public:
  virtual ~LoopbackCapture() = default;
  // Blocks until at least one packet is ready, the capture has ended, or
  // `timeout` passes.
  virtual WaitOutcome wait(std::chrono::milliseconds timeout) = 0;
  // Why the capture ended; nullopt while it runs.
  virtual std::optional<std::string> ended() = 0;
  // The next ready packet, nullopt when none is left; an error text when
  // reading fails (the capture goes on).
  virtual Result<std::optional<LoopbackPacket>> read_packet() = 0;
  virtual Result<void> start() = 0;
  virtual Result<void> stop() = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;

  // Every device, inputs first, in the server's order. A device that is
  // both input and output appears once with both flags. Monitors of
  // outputs are not inputs. Error: the server cannot be asked.
  virtual Result<std::vector<AudioDeviceInfo>> devices() = 0;
  virtual std::optional<AudioDeviceInfo> default_input() = 0;
  virtual std::optional<AudioDeviceInfo> default_output() = 0;
  // The id of the default input, nullopt when there is none or it cannot be
  // read. Cheap: safe to poll.
  virtual std::optional<std::string> default_input_id() = 0;

  // The configuration an input stream on `device_id` gets by default.
  virtual Result<InputConfig> default_input_config(const std::string& device_id) = 0;
  // Builds a stopped input stream; play() starts the callbacks.
  virtual Result<std::unique_ptr<CaptureStream>> build_input_stream(const std::string& device_id,
                                                                    const InputConfig& config,
                                                                    CaptureCallbacks callbacks) = 0;

  // Output endpoints (sinks), active ones only, in the server's order.
  virtual Result<std::vector<EndpointInfo>> output_endpoints() = 0;
  // The endpoint with this exact id, input or output, nullopt when none.
  virtual std::optional<EndpointInfo> endpoint_by_id(const std::string& id) = 0;
  virtual Result<EndpointInfo> default_output_endpoint() = 0;
  // Opens the monitor of output `endpoint_id` at `sample_rate`, stereo f32.
  virtual Result<std::unique_ptr<LoopbackCapture>> open_loopback(const std::string& endpoint_id,
                                                                 std::uint32_t sample_rate) = 0;
  // Mute state and volume of the default output, nullopt when unavailable.
  virtual std::optional<MuteVolume> default_output_mute_volume() = 0;

  // Called (on a thread of the host) whenever the default input changes;
  // replaces the previous listener; an empty function removes it. The
  // listener must not call back into the host.
  virtual void set_default_device_listener(std::function<void()> listener) = 0;

  // Whether the host can reach its devices now. A host whose connection to
  // the sound server was lost connects again here (and in every other call
  // that needs the server). Error: kSoundServerLost and the reason.
  virtual Result<void> ensure_connected() { return {}; }
};

// The first words of every error of a host whose sound server went away
// and cannot be reached again.
inline constexpr std::string_view kSoundServerLost = "The sound server connection was lost";

// The PulseAudio host. `server` is a server address such as
// "unix:/run/user/1000/pulse/native"; empty means the default server. The
// host survives its server: when the connection fails it is dropped, and
// the next call that needs the server connects again (at most one attempt
// at a time, each bounded by kPulseConnectTimeout).
// Error: the server cannot be reached.
Result<std::shared_ptr<AudioHost>> make_pulse_audio_host(const std::string& server = {});

// How long one attempt to connect to the sound server may take.
inline constexpr std::chrono::seconds kPulseConnectTimeout{5};

}  // namespace ql::platform
