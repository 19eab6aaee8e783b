#pragma once
// The bodies of the audio settings commands: the device list for the
// microphone and speaker pickers, the sample-rate preference
// ("audio_sample_rate" in "settings.json"), and the microphone access
// check and request, which run the readiness probe on the blocking pool.

#include <cstdint>
#include <string_view>

#include "core/nlohmann.hpp"

#include "audio/audio_devices.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "core/settings_store.hpp"

namespace ql::audio {

inline constexpr std::string_view kAudioSampleRateKey = "audio_sample_rate";
inline constexpr std::uint32_t kDefaultAudioSampleRate = 16000;
inline constexpr std::uint32_t kValidAudioSampleRates[] = {16000, 22050, 44100, 48000};

enum class AudioDeviceType : std::uint8_t { Input, Output };
inline auto json_declaration(std::type_identity<AudioDeviceType>) {
  using T = AudioDeviceType;
  return json::decl::enumeration<T>("AudioDeviceType", {{T::Input, "Input"}, {T::Output, "Output"}});
}
// A picker's entry: a device is named by its name, which is its id too.
struct AudioDevice {
  std::string id;
  std::string name;
  bool is_default = false;
  AudioDeviceType device_type = AudioDeviceType::Input;
};
inline auto json_declaration(std::type_identity<AudioDevice>) {
  using namespace json::decl;
  using D = AudioDevice;
  return record<D>("AudioDevice", field("id", &D::id), field("name", &D::name), field("is_default", &D::is_default),
                   field("device_type", &D::device_type));
}

// Inputs, then outputs, in the host's order (a device without a name is
// left out); the layer's error text when listing fails.
Result<std::vector<AudioDevice>> list_audio_devices(AudioDevices& devices);

// The stored rate when it is a non-negative integer that fits 32 bits,
// else 16000; the store's error text when it cannot be opened.
Result<std::uint32_t> get_sample_rate(SettingsStores& settings);
// Validates before touching the store.
Result<void> set_sample_rate(SettingsStores& settings, std::uint32_t rate);

// true / false from the probe; an error only when the probe could not run.
Task<Result<bool>> check_microphone_access(Runtime& runtime, AudioDevices& devices);
// Succeeds when the probe does; otherwise fails with the probe's text.
Task<Result<void>> request_microphone_access(Runtime& runtime, AudioDevices& devices);

}  // namespace ql::audio
